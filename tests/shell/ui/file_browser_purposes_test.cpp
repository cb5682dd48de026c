// The browser's windows as the user meets them: names that do not fit, questions that Enter must
// not answer with Yes, and the DICOM, image and label purposes from their buttons.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/ui/window_plugins.h"
#include "common/png_folder.h"
#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "dataset/dataset_state.h"
#include "platform/ui/qt_message_presenter.h"
#include "session/session_file.h"
#include "shell/ui/file_browser_window.h"
#include "viewer/ui/slice_viewer_window.h"
#include "volume/volume_state.h"

namespace fs = std::filesystem;
using shell::BrowserPurpose;
using shell::FileBrowserWindow;

namespace {

// Runs `act` on the first window with the object name once it is shown, polling the event loop
// (a bounded number of times, so a window that never comes fails the test instead of hanging).
void WhenShown(const QString& objectName, std::function<void(QWidget*)> act, int polls = 3000) {
    // Each retry is a fresh 10 ms single shot rather than a loop, so events, including those of
    // any nested modal loop, keep running between checks; 3000 polls bound the wait at about 30 s.
    QTimer::singleShot(10, [objectName, act, polls] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == objectName && w->isVisible()) return act(w);
        if (polls > 0) WhenShown(objectName, act, polls - 1);
    });
}

// TearDown deletes any viewer a test opened and flushes deferred deletes, so browsers that closed
// themselves are destroyed before the shared state is reset.
class FileBrowserPurposesTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        app::InstallWindowPlugins();
    }
    void TearDown() override {
        delete viewer::ui::CurrentViewer();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StateFixture::TearDown();
    }
    testing_support::TempDir dir;
};

TEST_F(FileBrowserPurposesTest, LongNamesEndInAnEllipsis) {
    const std::string longName = "case-0001-abdomen-arterial-phase-with-a-name-much-longer-than-any-button.kiv";
    std::ofstream(dir / longName) << "x";
    std::ofstream(dir / "a.kiv") << "x";
    FileBrowserWindow b(BrowserPurpose::LoadSession, dir.path());
    b.show();
    // Every button in the folder area must fit its text within its width less 8. A name that does
    // not fit is cut and carries the full name as a tooltip, while a short name has none.
    for (auto* button : b.findChild<QWidget*>("FolderArea")->findChildren<QPushButton*>()) {
        const QString text = button->text();
        EXPECT_LE(button->fontMetrics().horizontalAdvance(text), button->width() - 8) << text.toStdString();
        if (button->toolTip().isEmpty()) {
            EXPECT_EQ(text, "a.kiv");
        } else {
            EXPECT_EQ(button->toolTip().toStdString(), longName);
            EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
            // The cut keeps the start of the name and adds one ellipsis character.
            EXPECT_TRUE(QString::fromStdString(longName).startsWith(text.chopped(1)));
        }
    }
}

TEST_F(FileBrowserPurposesTest, EnterAnswersNoToOverwriteAndDelete) {
    // A real Qt presenter, so questions appear as real QMessageBox windows whose default button
    // decides what Enter does.
    platform::SetMessagePresenter(std::make_shared<platform::QtMessagePresenter>());
    testing_support::InstallVolume(4, 4, 1, {"liver"});
    ASSERT_TRUE(session::SaveSession(dir / "keep.kiv").ok);
    // Kept to compare at the end of each case, since the file must come out of both questions byte
    // for byte the same.
    const std::string saved = [&] {
        std::ifstream in(dir / "keep.kiv", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    volume::CreateMaskGroup("bone", 3);  // an overwrite would change the file
    struct Case {
        BrowserPurpose purpose;
        std::function<void(FileBrowserWindow&)> ask;
    };
    // Saving onto an existing file asks to overwrite it, and managing asks before deleting the
    // selected file; index 0 is keep.kiv, the folder's only file.
    const Case cases[] = {
        {BrowserPurpose::SaveSession, [](FileBrowserWindow& b) { b.ClickEntry(false, 0); }},
        {BrowserPurpose::ManageSessions,
         [](FileBrowserWindow& b) {
             b.ClickEntry(false, 0);
             b.EraseSelected();
         }},
    };
    for (const Case& c : cases) {
        FileBrowserWindow b(c.purpose, dir.path());
        b.show();
        // Every box that comes up is answered with Enter; the first one is the question.
        QStringList texts;
        bool noIsDefault = false;
        QTimer answer;
        // Polled every 10 ms while c.ask blocks inside the box's own loop. Only the first box's
        // default button is recorded, since any later box is a follow-up.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            // Answered once on screen: a box closed before the X server has mapped it gets
            // its deferred focus request refused (BadMatch).
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) return;
            if (texts.isEmpty()) noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            texts << box->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        answer.start(10);
        c.ask(b);
        answer.stop();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_TRUE(texts[0] == "Overwrite keep.kiv?" || texts[0] == "Delete local file: keep.kiv ?")
            << texts[0].toStdString();
        EXPECT_TRUE(noIsDefault);
        // A second box would be the report that follows a Yes, such as the save or delete result.
        EXPECT_EQ(texts.size(), 1) << "Enter answered Yes: " << texts.last().toStdString();
        ASSERT_TRUE(fs::exists(dir / "keep.kiv"));
        std::ifstream in(dir / "keep.kiv", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), saved);
    }
}

TEST_F(FileBrowserPurposesTest, InspectScansChoosesASeriesAndOpensTheViewer) {
    // The CT series is made by a Python tool found under QUORVEL_SOURCE, or under the working
    // folder when that is unset: three slices of 8 rows by 10 columns, with series number 3.
    const char* root = std::getenv("QUORVEL_SOURCE");
    const std::string command = std::string("/usr/bin/python3 '") + (root ? root : ".") + "/tools/make_ct_series.py' '" +
                                dir.path() + "/ct' --slices 3 --rows 8 --columns 10 --series-number 3";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Held in a QPointer because the browser deletes itself after loading; the pointer then
    // becomes null rather than dangling.
    QPointer<FileBrowserWindow> b = new FileBrowserWindow(BrowserPurpose::DicomFolder, dir.path());
    b->show();
    QString label;
    // Armed before the click because the label is checked as soon as the click returns, so the
    // series window is shown and answered while the click is still being handled.
    WhenShown("DicomSeriesWnd", [&](QWidget* w) {
        auto* button = w->findChild<QPushButton*>("SeriesButton6000");
        label = button->text();
        QTest::mouseClick(button, Qt::LeftButton);
    });
    QTest::mouseClick(b->findChild<QPushButton*>("ActionButton"), Qt::LeftButton);
    EXPECT_EQ(label, "#3 CT 10x8 Axial 3");
    // gtest evaluates the streamed message only on failure, so entries[0] is read only when there
    // is one.
    EXPECT_TRUE(messages->entries.empty()) << messages->entries[0].text;
    EXPECT_EQ(volume::CurrentVolume().width, 10);
    EXPECT_EQ(volume::CurrentVolume().depth, 3);
    ASSERT_NE(viewer::ui::CurrentViewer(), nullptr);
    EXPECT_TRUE(viewer::ui::CurrentViewer()->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull()) << "the browser closes once the series is loaded";
}

TEST_F(FileBrowserPurposesTest, ImageFolderLoadsWithTheTypedSizes) {
    // Two 4 by 4 images; 32 bytes is 4 * 4 * 2, every one set to 7.
    testing_support::WritePngFolder(dir / "images", 4, 4, 2, std::vector<uint8_t>(32, 7));
    QPointer<FileBrowserWindow> b = new FileBrowserWindow(BrowserPurpose::ImageFolder, dir / "images");
    b->show();
    // Typed over the starting "0": "6" sets the width, "5x" reads as 5, and the empty box leaves
    // the folder's own value, so the depth is the 2 images.
    const char* typed[] = {"6", "5x", ""};
    for (int i = 0; i < 3; ++i) {
        auto* box = b->findChild<QLineEdit*>(QString("ImportSize%1").arg(i));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "0");
        // Selecting and deleting first makes the typed text replace the "0".
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, typed[i]);
    }
    QTest::mouseClick(b->findChild<QPushButton*>("ActionButton"), Qt::LeftButton);
    const auto& v = volume::CurrentVolume();
    EXPECT_EQ((std::vector<int32_t>{v.width, v.height, v.depth}), (std::vector<int32_t>{6, 5, 2}));
    ASSERT_NE(viewer::ui::CurrentViewer(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
}

TEST_F(FileBrowserPurposesTest, LabelValueBoxFollowsTheChosenGroupAndItsText) {
    // Two groups give the combo two entries, and only the first group has a stored import value.
    testing_support::InstallVolume(4, 1, 1, {"A", "B"});
    dataset::LabelImportValues() = {3};
    FileBrowserWindow b(BrowserPurpose::LabelFolder, dir.path());
    auto* group = b.findChild<QComboBox*>("LabelGroup");
    auto* value = b.findChild<QLineEdit*>("LabelValue");
    ASSERT_TRUE(group && value);
    EXPECT_EQ(group->count(), 2);
    EXPECT_EQ(value->text(), "3");
    group->setCurrentIndex(1);
    // A group without a stored value shows 0.
    EXPECT_EQ(value->text(), "0");
    // Typing stores the value at the group's index, which grows the list to two entries.
    QTest::keyClicks(value, "44");
    EXPECT_EQ(dataset::LabelImportValues(), (std::vector<int32_t>{3, 44}));
    // Clearing the box takes the group out of the import instead of keeping 44.
    QTest::keyClick(value, Qt::Key_Backspace);
    QTest::keyClick(value, Qt::Key_Backspace);
    EXPECT_EQ(dataset::LabelImportValues(), (std::vector<int32_t>{3, 0}));
    // Text that is not a number also stores 0.
    QTest::keyClicks(value, "x");
    EXPECT_EQ(dataset::LabelImportValues()[1], 0);
    group->setCurrentIndex(0);
    EXPECT_EQ(value->text(), "3");
}

}  // namespace
