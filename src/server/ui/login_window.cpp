/*
 * A modal login dialog designed at a logical 560 x 460 and scaled to the window: LayoutControls
 * derives loginScale_ from the current size and places each control from its logical rectangle,
 * and paintEvent draws the title banner with the same scale. resizeEvent first lets AspectGeometry
 * correct the new geometry against lastGeometry_, then lays out again, while moveEvent only tracks
 * lastGeometry_. PressLogin connects and logs in through Client() on the UI thread, saves the ID
 * and password choices to AppSettings on success, and closes the dialog after CloseDelayMs.
 */
#include "server/ui/login_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "platform/system.h"
#include "platform/ui/aspect_resize.h"
#include "platform/ui/controls.h"
#include "platform/window_scale.h"
#include "server/app_settings.h"
#include "server/file_server_client.h"
#include "server/server_address.h"
#include "server/ui/network_options_window.h"

namespace server {

namespace {

using platform::AspectGeometry;
using platform::DialogFont;
using platform::LayoutScale;
using platform::PlaceControl;
using platform::Scaled;

constexpr int DesignWidth = 560, DesignHeight = 460;
const QColor Background(245, 245, 245);
// How long the success message stays visible before the dialog accepts.
constexpr int CloseDelayMs = 700;

struct Placement {
    int x, y, w, h;
};
// Logical rectangles of the controls (scaled by loginScale).
constexpr Placement IdLabelAt{14, 280, 40, 20}, IdEditAt{104, 280 - 2, 200, 22}, SaveIdAt{310, 280 - 1, 80, 22},
    PasswordLabelAt{14, 314, 80, 20}, PasswordEditAt{104, 314 - 2, 200, 22}, SavePasswordAt{310, 314 - 1, 80, 22},
    LoginButtonAt{104, 352, 100, 28}, StatusAt{0, 390, 560, 22},
    // The way to the network options: a small gear in the banner's top right corner.
    OptionsButtonAt{528, 6, 26, 26};

void Place(QWidget* control, float s, const Placement& p) {
    control->setGeometry(Scaled(s, p.x), Scaled(s, p.y), Scaled(s, p.w), Scaled(s, p.h));
}

}  // namespace

QImage LoadLoginImage(const QString& fileName) {
    QImage image(fileName);
    // A relative name is tried against the current folder first; the executable's folder is the
    // fallback when that gives no image.
    if (image.isNull()) image = QImage(QDir(QString::fromStdString(platform::ExecutableDir())).filePath(fileName));
    // Converted once here so paintEvent draws an image already in premultiplied form; a null image
    // stays null.
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

LoginWindow::LoginWindow(QWidget* owner, QImage title, QImage optionIcon) : QDialog(owner), title_(std::move(title)) {
    setObjectName("NetworkLoginWindowClass_WIC_BTN");
    setWindowTitle("Login");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_OpaquePaintEvent);

    AppSettings settings;
    loadSettings(settings);
    // Controls start as 1 x 1 placeholders; LayoutControls at the end of the constructor gives
    // them their real, scaled geometry.
    idLabel_ = PlaceControl(new QLabel("ID:", this), 1100, 0, 0, 1, 1);
    idEdit_ = PlaceControl(new QLineEdit(QString::fromStdString(settings.savedId), this), 1101, 0, 0, 1, 1);
    saveIdBox_ = PlaceControl(new QCheckBox("Save ID", this), 1107, 0, 0, 1, 1);
    saveIdBox_->setChecked(settings.saveId);
    passwordLabel_ = PlaceControl(new QLabel("Password:", this), 1103, 0, 0, 1, 1);
    passwordEdit_ = PlaceControl(new QLineEdit(QString::fromStdString(settings.savedPassword), this), 1102, 0, 0, 1, 1);
    passwordEdit_->setEchoMode(QLineEdit::Password);
    savePasswordBox_ = PlaceControl(new QCheckBox("Save PW", this), 1108, 0, 0, 1, 1);
    savePasswordBox_->setChecked(settings.savePassword);
    loginButton_ = PlaceControl(new QPushButton("Login", this), 1104, 0, 0, 1, 1);
    loginButton_->setDefault(true);
    statusLabel_ = PlaceControl(new QLabel(this), 1105, 0, 0, 1, 1);
    optionsButton_ = new QToolButton(this);
    optionsButton_->setObjectName("networkOptionsButton");
    optionsButton_->setToolTip("Network options");
    optionsButton_->setAutoRaise(true);
    if (optionIcon.isNull()) {
        optionsButton_->setText("...");
    } else {
        optionsButton_->setIcon(QIcon(QPixmap::fromImage(optionIcon)));
    }
    connect(loginButton_, &QPushButton::clicked, this, [this] { PressLogin(); });
    connect(optionsButton_, &QToolButton::clicked, this, [this] { openNetworkOptions(this); });

    // Outer size about 720 x 600, centred on the owner (or the screen).
    resize(720, 600);
    // Centres on the owner only when it is shown; otherwise on the available area of the dialog's
    // screen, or on a 720 x 600 rectangle at the origin when there is no screen.
    const QRect around = owner && owner->isVisible() ? owner->frameGeometry()
                         : screen()                  ? screen()->availableGeometry()
                                                     : QRect(0, 0, 720, 600);
    move(around.center() - QPoint(width() / 2, height() / 2));
    // Recorded before any resize event, so the first aspect correction in resizeEvent has a
    // previous geometry to compare against.
    lastGeometry_ = geometry();
    LayoutControls();
}

void LoginWindow::LayoutControls() {
    const float s = loginScale_ = LayoutScale(width(), height(), DesignWidth, DesignHeight);
    setFont(DialogFont(s));
    Place(idLabel_, s, IdLabelAt);
    Place(idEdit_, s, IdEditAt);
    Place(saveIdBox_, s, SaveIdAt);
    Place(passwordLabel_, s, PasswordLabelAt);
    Place(passwordEdit_, s, PasswordEditAt);
    Place(savePasswordBox_, s, SavePasswordAt);
    Place(loginButton_, s, LoginButtonAt);
    Place(statusLabel_, s, StatusAt);
    Place(optionsButton_, s, OptionsButtonAt);
    optionsButton_->setIconSize(optionsButton_->size() - QSize(4, 4));
    update();
}

void LoginWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // setGeometry below sends another resize event; adjusting_ keeps that nested event from
    // correcting again, so it only records the geometry and lays out.
    if (!adjusting_) {
        float scale = 1.0f;
        const QRect wanted = AspectGeometry(lastGeometry_, geometry(), QSize(DesignWidth, DesignHeight), 0, scale);
        if (wanted != geometry()) {
            adjusting_ = true;
            setGeometry(wanted);
            adjusting_ = false;
        }
    }
    lastGeometry_ = geometry();
    LayoutControls();
}

void LoginWindow::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (!adjusting_) lastGeometry_ = geometry();
}

void LoginWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The whole widget is filled first because WA_OpaquePaintEvent means nothing is erased
    // beforehand.
    painter.fillRect(rect(), Background);
    painter.scale(loginScale_, loginScale_);
    painter.fillRect(QRectF(0, 0, DesignWidth, 260), Background);
    if (!title_.isNull()) {
        // Fits the picture, keeping its aspect, in the 544 x 244 box that leaves an 8-unit margin
        // inside the 560 x 260 banner: a 1088 x 244 picture gets f = 0.5 and is drawn 544 x 122 at
        // 8, 69.
        const double f = std::min(544.0 / title_.width(), 244.0 / title_.height());
        const QRectF target((DesignWidth - title_.width() * f) / 2, (260 - title_.height() * f) / 2,
                            title_.width() * f, title_.height() * f);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, title_);
    }
}

void LoginWindow::ShowStatus(const QString& text) {
    statusLabel_->setText(text);
    // Connecting blocks this thread: paint the text before it starts.
    statusLabel_->repaint();
}

void LoginWindow::PressLogin() {
    const std::string id = idEdit_->text().toStdString(), password = passwordEdit_->text().toStdString();
    if (id.empty() || password.empty()) {
        ShowStatus("Enter ID and Password");
        return;
    }
    // Read at press time, so a change made in the network options applies to this attempt.
    const ServerAddress& address = CurrentServerAddress();
    ShowStatus(QString("Connecting to %1:%2 ...").arg(QString::fromStdString(address.serverHost)).arg(address.serverPort));
    // Disabled while the blocking calls run; each failure path enables it again, while success
    // leaves it off until the dialog closes.
    loginButton_->setEnabled(false);
    std::string message;
    if (!Client().Connect(address.serverHost, address.serverPort, message)) {
        ShowStatus(QString::fromStdString(message));
        loginButton_->setEnabled(true);
        return;
    }
    ShowStatus("Logging in...");
    if (!Client().Login(id, password, message)) {
        ShowStatus(QString::fromStdString(message));
        loginButton_->setEnabled(true);
        return;
    }
    // Settings are loaded afresh, so fields this dialog does not edit are written back as they
    // were.
    AppSettings settings;
    loadSettings(settings);
    settings.saveId = saveIdBox_->isChecked();
    settings.savePassword = savePasswordBox_->isChecked();
    // An unchecked box clears what was saved before, so unticking it forgets a stored ID or
    // password.
    settings.savedId = settings.saveId ? id : "";
    settings.savedPassword = settings.savePassword ? password : "";
    saveSettings(settings);
    ShowStatus(QString::fromStdString(message));
    // With this as context, the timer is dropped if the dialog is destroyed before it fires.
    QTimer::singleShot(CloseDelayMs, this, [this] { accept(); });
}

void runLoginFlow(QWidget* owner) {
    // A missing picture gives a null image: no banner picture is drawn, and the options button
    // shows "..." text.
    LoginWindow window(owner, LoadLoginImage("Title.png"), LoadLoginImage("OptionIcon.png"));
    window.exec();
}

}  // namespace server
