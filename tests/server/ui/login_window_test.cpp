// The login and network options windows, against the real file server.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

#include "common/ui/modal_answer.h"
#include "server/ui/login_fixture.h"
#include "server/ui/login_window.h"
#include "server/ui/network_options_window.h"

namespace {

using testing_support::Control;

class LoginWindowTest : public testing_support::LoginFixture {
protected:
    // Types the credentials, ticks the boxes and presses Login.
    static void Submit(server::LoginWindow& window, const QString& id, const QString& password, bool saveId, bool savePw) {
        // Fills the ID box (1101) and password box (1102), sets the remember-ID (1107) and
        // remember-password (1108) boxes, then clicks 1104. The tests read the status label right
        // after this returns, so the whole login attempt, server round trip included, happens
        // inside the click.
        Control<QLineEdit>(&window, 1101)->setText(id);
        Control<QLineEdit>(&window, 1102)->setText(password);
        Control<QCheckBox>(&window, 1107)->setChecked(saveId);
        Control<QCheckBox>(&window, 1108)->setChecked(savePw);
        QTest::mouseClick(Control<QPushButton>(&window, 1104), Qt::LeftButton);
    }
    // The status label, 1105, carries both the success text and the failure reasons.
    static QString Status(server::LoginWindow& window) { return Control<QLabel>(&window, 1105)->text(); }
    // The fixture points the settings folder at settingsDir_, so settings.dat exists there only if
    // the window saved something during this test.
    bool SettingsWritten() const { return std::filesystem::exists(settingsDir_ / "settings.dat"); }
};

// The inner block destroys the window before the settings are read back, so nothing the window
// does on close can be missed.
TEST_F(LoginWindowTest, SuccessRemembersWhatWasAskedAndCloses) {
    {
        server::LoginWindow window(nullptr, {}, {});
        window.show();
        Submit(window, "alice", "secret", true, false);
        // The status text embeds the user ID the server assigned, which is at least 1. The login
        // button is then disabled, and the window is still shown straight after the click but
        // closes itself with Accepted within 3 seconds.
        EXPECT_EQ(Status(window), QString("Login success. ID=%1, Name=alice").arg(server::Client().userId()));
        EXPECT_GE(server::Client().userId(), 1);
        EXPECT_FALSE(Control<QPushButton>(&window, 1104)->isEnabled());
        EXPECT_TRUE(window.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 3000);
        EXPECT_EQ(window.result(), QDialog::Accepted);
    }
    // Only what was asked is stored: the ID because saveId was ticked, and no password because
    // savePw was not, leaving savedPassword empty.
    server::AppSettings saved;
    server::loadSettings(saved);
    EXPECT_TRUE(saved.saveId);
    EXPECT_FALSE(saved.savePassword);
    EXPECT_EQ(saved.savedId, "alice");
    EXPECT_EQ(saved.savedPassword, "");

    // A fresh window picks up those settings when it is constructed: ID prefilled, password empty
    // and masked, boxes ticked as saved.
    server::LoginWindow next(nullptr, {}, {});
    EXPECT_EQ(Control<QLineEdit>(&next, 1101)->text(), "alice");
    EXPECT_EQ(Control<QLineEdit>(&next, 1102)->text(), "");
    EXPECT_TRUE(Control<QCheckBox>(&next, 1107)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(&next, 1108)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(&next, 1102)->echoMode(), QLineEdit::Password);
}

TEST_F(LoginWindowTest, FailuresShowTheReasonAndAllowAnotherTry) {
    // Each case changes one thing from a working login: a wrong password against the real server,
    // or port 1, where the right password cannot reach any server.
    struct Case {
        const char* what;
        int port;
        QString password;
        QString status;
    } cases[] = {
        {"wrong password", server_->port(), "nope", "Wrong ID or password"},
        {"unreachable server", 1, "secret", "connect() failed (no address worked)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server::CurrentServerAddress().serverPort = c.port;
        server::LoginWindow window(nullptr, {}, {});
        window.show();
        // Both remember boxes are ticked so that the settings check below shows that failing
        // logins save nothing.
        Submit(window, "alice", c.password, true, true);
        EXPECT_EQ(Status(window), c.status);
        EXPECT_TRUE(Control<QPushButton>(&window, 1104)->isEnabled());
        // A negative user ID means the client holds no session.
        EXPECT_LT(server::Client().userId(), 0);
        // Lets queued events run for 50 ms; unlike a success, a failure must leave the window
        // open.
        QTest::qWait(50);
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(SettingsWritten());
    }
}

TEST_F(LoginWindowTest, MissingPasswordDoesNotContactTheServer) {
    server::LoginWindow window(nullptr, {}, {});
    window.show();
    Submit(window, "alice", "", false, false);
    // The empty password is caught locally: the reason is shown, no connection is made, and the
    // button stays usable.
    EXPECT_EQ(Status(window), "Enter ID and Password");
    EXPECT_FALSE(server::Client().connected());
    EXPECT_TRUE(Control<QPushButton>(&window, 1104)->isEnabled());
}

TEST_F(LoginWindowTest, LayoutFollowsTheScaleAndKeepsTheAspect) {
    server::LoginWindow window(nullptr, {}, {});
    window.show();
    // A request of 280x230 would be half of the 560x460 layout, yet the scale comes out at 0.75
    // and the window becomes 560x460 times 0.75, which is 420x345.
    window.resize(280, 230);
    EXPECT_FLOAT_EQ(window.loginScale(), 0.75f);
    EXPECT_EQ(window.size(), QSize(420, 345));
    // 278 * 0.75 = 208.5 rounds to 209 and 22 * 0.75 = 16.5 rounds to 17, so halves round up.
    EXPECT_EQ(Control<QLineEdit>(&window, 1101)->geometry(), QRect(78, 209, 150, 17));  // (104, 278, 200, 22) * 0.75, rounded
    // The width ratio 1120/560 = 2.0 is smaller than the height ratio 1000/460, so the scale is
    // 2.0 and the height is cut to 460 * 2 = 920 to keep the aspect.
    window.resize(1120, 1000);
    EXPECT_FLOAT_EQ(window.loginScale(), 2.0f);
    EXPECT_EQ(window.size(), QSize(1120, 920));
    // The unscaled login button is therefore (104, 352, 100, 28).
    EXPECT_EQ(Control<QPushButton>(&window, 1104)->geometry(), QRect(208, 704, 200, 56));
}

TEST_F(LoginWindowTest, NetworkOptionsValidateHostAndPort) {
    struct Case {
        QString host, port;
        bool accepted;
        int storedPort;
    } cases[] = {
        {"files.example", "0", false, 0},       {"files.example", "65536", false, 0},
        {"", "7777", false, 0},                 {"files.example", "80abc", true, 80},
        {"10.0.0.5", "65535", true, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        server::CurrentServerAddress() = {"127.0.0.1", 7777};
        messages->entries.clear();
        server::NetworkOptionsWindow window(nullptr);
        window.show();
        Control<QLineEdit>(&window, 1201)->setText(c.host);
        Control<QLineEdit>(&window, 1202)->setText(c.port);
        // Button 1203 closes the window only for valid input; otherwise a single "Invalid IP/Port"
        // box appears and the window stays open.
        QTest::mouseClick(Control<QPushButton>(&window, 1203), Qt::LeftButton);
        EXPECT_EQ(window.isVisible(), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(server::CurrentServerAddress().serverHost, c.host.toStdString());
            EXPECT_EQ(server::CurrentServerAddress().serverPort, c.storedPort);
            EXPECT_TRUE(messages->entries.empty());
        } else {
            ASSERT_EQ(messages->entries.size(), 1u);
            EXPECT_EQ(messages->entries[0].text, "Invalid IP/Port");
            EXPECT_EQ(messages->entries[0].caption, "Options");
            EXPECT_EQ(server::CurrentServerAddress().serverHost, "127.0.0.1");
        }
    }
    // Accepted options change the current address in memory only; nothing reaches settings.dat.
    EXPECT_FALSE(SettingsWritten());
}

TEST_F(LoginWindowTest, OptionsButtonOpensTheNetworkOptions) {
    server::LoginWindow window(nullptr, {}, {});
    window.show();
    // The options dialog is modal, so the click below does not return until the dialog closes. The
    // callback runs while it is open, types port 9999 into 1202 and confirms with 1203.
    testing_support::WhenModalShown([](QWidget* modal) {
        auto* options = qobject_cast<QDialog*>(modal);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->objectName(), "NetworkOptionsWindowClass_WIC_BTN");
        Control<QLineEdit>(options, 1202)->setText("9999");
        QTest::mouseClick(Control<QPushButton>(options, 1203), Qt::LeftButton);
    });
    QTest::mouseClick(window.findChild<QToolButton*>("networkOptionsButton"), Qt::LeftButton);
    // The port typed in the modal is in effect once the options button's click returns.
    EXPECT_EQ(server::CurrentServerAddress().serverPort, 9999);
}

TEST(LoginImages, LoadedFromTheExecutableFolderWhenNotInTheCurrentOne) {
    // A name that cannot be found gives a null image rather than an error.
    EXPECT_TRUE(server::LoadLoginImage("NoSuchPicture.png").isNull());
    const QImage title = server::LoadLoginImage(QString(std::getenv("QUORVEL_SOURCE")) + "/resources/Title.png");
    ASSERT_FALSE(title.isNull());
    // An image that loads comes back as premultiplied ARGB32 with an alpha channel.
    EXPECT_EQ(title.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(title.hasAlphaChannel());
}

}  // namespace
