// The main window: start-up through the login, menu, title, Ctrl+S, preference dialogs.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/ui/default_folders_dialog.h"
#include "app/ui/main_window.h"
#include "app/ui/options_dialog.h"
#include "common/ui/modal_answer.h"
#include "platform/system.h"
#include "server/ui/login_fixture.h"
#include "session/session_file.h"
#include "shell/ui/file_browser_window.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace {

using testing_support::Control;

// Answers the login window as soon as it is on screen: log in, or close it.
void AnswerLogin(bool logIn) {
    // The callback runs once the login dialog is shown modally. It either rejects the dialog or
    // fills in its fields and clicks the button.
    testing_support::WhenModalShown([logIn](QWidget* modal) {
        auto* login = qobject_cast<QDialog*>(modal);
        ASSERT_NE(login, nullptr);
        if (!logIn) return login->reject();
        // Controls 1101 and 1102 are the two text fields, and 1104 is the button that submits
        // them.
        Control<QLineEdit>(login, 1101)->setText("alice");
        Control<QLineEdit>(login, 1102)->setText("secret");
        QTest::mouseClick(Control<QPushButton>(login, 1104), Qt::LeftButton);
    });
}

// The current document is reset before and after each test, so save file, modified flag and volume
// do not carry over into titles or saves.
class MainWindowTest : public testing_support::LoginFixture {
protected:
    void SetUp() override {
        LoginFixture::SetUp();
        volume::CurrentDocument() = {};
    }
    void TearDown() override {
        volume::CurrentDocument() = {};
        LoginFixture::TearDown();
    }
    // Menu actions carry their command id in the "commandId" property. The result is nullptr when
    // no action has that id.
    static QAction* Action(app::MainWindow& window, int command) {
        for (QAction* action : window.findChildren<QAction*>())
            if (action->property("commandId").toInt() == command) return action;
        return nullptr;
    }
    // Reads settings.dat as raw bytes, so a cancelled dialog can be shown to leave the file
    // unchanged.
    std::string SettingsBytes() const {
        std::ifstream in(settingsDir_ / "settings.dat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(MainWindowTest, ClosingTheLoginEndsWithoutAMenu) {
    app::MainWindow window;
    AnswerLogin(false);
    // StartUp returns false when the login is closed, before any menu is built or the window
    // shown.
    EXPECT_FALSE(window.StartUp());
    EXPECT_TRUE(window.menuBar()->actions().isEmpty());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, LoginBuildsTheMenuAndTakesTheSettings) {
    server::AppSettings settings;
    settings.overlapIntervalIndex = 4;
    server::saveSettings(settings);
    app::MainWindow window;
    AnswerLogin(true);
    ASSERT_TRUE(window.StartUp());
    EXPECT_EQ(window.windowTitle(), "QuorvelAIBridge");
    // The saved interval index 4 is applied at login as 5000 ms.
    EXPECT_EQ(volume::Viewer().overlapIntervalMs, 5000);
    QStringList menus;
    for (QAction* menu : window.menuBar()->actions()) menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"File", "Dataset", "Preference", "Help"}));
    const std::pair<int, const char*> items[] = {{40001, "Load DICOM"}, {40002, "Load"},   {40003, "Save"},
                                                 {40004, "Server"},     {40011, "Export"}, {40005, "Load image"},
                                                 {40006, "Load label"}, {40020, "Default folders"},
                                                 {40021, "Options"},    {40030, "Credit"}};
    for (const auto& [id, text] : items) {
        QAction* action = Action(window, id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_EQ(action->text(), text);
    }
    window.show();
    EXPECT_EQ(window.centralWidget()->size(), QSize(1080, 720));
    // Resizing keeps 1080:720 below the menu bar, within scales 0.75 .. 2.
    const int menuHeight = window.menuBar()->height();
    window.resize(500, 300 + menuHeight);
    EXPECT_EQ(window.size(), QSize(810, 540 + menuHeight));
    window.resize(1620, 2000);
    EXPECT_EQ(window.size(), QSize(1620, 1080 + menuHeight));

    // The Credit command shows a message box whose text starts with the product name and version.
    Action(window, 40030)->trigger();
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_EQ(messages->entries[0].caption, "Credit");
    EXPECT_EQ(messages->entries[0].text.rfind("QuorvelAI Bridge, Version 1.0, ", 0), 0u);
}

TEST_F(MainWindowTest, TitleNamesTheSessionFileAndUnsavedChanges) {
    app::MainWindow window;
    // Without a save file the title stays bare, even though the document is modified.
    volume::MarkModified();
    EXPECT_EQ(window.windowTitle(), "QuorvelAIBridge");
    volume::setCurrentSaveFile("/cases/case1.kiv");
    // The title is refreshed explicitly after the save file is set. ClearModified below refreshes
    // it by itself.
    volume::updateMainTitle();
    EXPECT_EQ(window.windowTitle(), "QuorvelAIBridge - case1.kiv*");
    volume::ClearModified();
    EXPECT_EQ(window.windowTitle(), "QuorvelAIBridge - case1.kiv");
}

// Tools, the routine replay and AI jobs mark the session modified on their worker threads; the
// title still changes on the window's own thread, in the order of the changes.
TEST_F(MainWindowTest, TitleChangesFromWorkersReachTheWindowOnItsThread) {
    // The filter records the thread that delivers each title change to the window.
    struct TitleThreads : QObject {
        std::vector<QThread*> seen;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::WindowTitleChange) seen.push_back(QThread::currentThread());
            return false;
        }
    } threads;
    app::MainWindow window;
    window.installEventFilter(&threads);
    volume::setCurrentSaveFile("/cases/case1.kiv");
    // Three changes (modified, clean, modified) must produce three title changes, and the last one
    // carries the star.
    std::thread worker([] {
        volume::MarkModified();
        volume::ClearModified();
        volume::MarkModified();
    });
    worker.join();
    // No change has arrived by the time the worker has joined, so the changes are queued to the
    // window's thread rather than applied on the worker.
    EXPECT_TRUE(threads.seen.empty()) << "the worker changed the title itself";
    // qWaitFor processes events for up to 5 seconds until all three changes have been delivered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return threads.seen.size() == 3; }, 5000));
    EXPECT_EQ(window.windowTitle(), "QuorvelAIBridge - case1.kiv*");
    for (QThread* thread : threads.seen) EXPECT_EQ(thread, window.thread());
}

TEST_F(MainWindowTest, ClosingTheMainWindowEndsTheApplication) {
    app::MainWindow window;
    AnswerLogin(true);
    ASSERT_TRUE(window.StartUp());
    window.show();
    // Another top-level window stays open, as the slice viewer does.
    QWidget other;
    other.show();
    // The close is queued so it runs once exec() has started the event loop.
    QTimer::singleShot(0, &window, &QWidget::close);
    // A watchdog ends the loop with another code when closing does not end the application.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });
    // Status 0 rather than the watchdog's 7 shows that closing the main window ended the loop,
    // even with another window open.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, ClosingWithUnsavedChangesAsksFirst) {
    app::MainWindow window;
    window.show();
    volume::setCurrentSaveFile("/cases/case1.kiv");
    volume::MarkModified();
    // The first queued answer is No to the discard question.
    messages->answers = {false};
    window.close();
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_TRUE(messages->entries[0].question);
    EXPECT_EQ(messages->entries[0].text, "The changes to case1.kiv are not saved. Discard them?");
    EXPECT_TRUE(window.isVisible()) << "No keeps the application";

    // Yes discards the changes and the window closes.
    messages->answers = {true};
    window.close();
    EXPECT_FALSE(window.isVisible());

    // Saved work closes without a question.
    app::MainWindow saved;
    saved.show();
    volume::ClearModified();
    // Earlier entries are cleared, so any new question would show up here.
    messages->entries.clear();
    saved.close();
    EXPECT_TRUE(messages->entries.empty());
    EXPECT_FALSE(saved.isVisible());
}

TEST_F(MainWindowTest, CtrlSSavesOnlyAModifiedSessionWithAFile) {
    app::MainWindow window;
    window.show();
    const std::string path = settingsDir_ / "case1.kiv";
    volume::setCurrentSaveFile(path);
    volume::MarkModified();
    // A save file and the modified flag are not enough: with no volume, nothing is written.
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);  // no volume: nothing to save
    EXPECT_FALSE(std::filesystem::exists(path));

    volume::VolumeData data;
    // A minimal 2x2x2 volume filled with 1.0.
    data.width = data.height = data.depth = 2;
    data.maxValue = 1;
    data.voxels.assign(8, 1.0f);
    ASSERT_TRUE(volume::SetVolume(data));
    // The save file and the modified flag are set after SetVolume, so Ctrl+S has both when it
    // runs.
    volume::setCurrentSaveFile(path);
    volume::MarkModified();
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(std::filesystem::exists(path));
    // Saving clears the modified flag, and the title loses its star.
    EXPECT_FALSE(volume::CurrentDocument().stateModified);
    EXPECT_EQ(window.windowTitle(), "QuorvelAIBridge - case1.kiv");
}

TEST_F(MainWindowTest, OptionsDialogWrapsAndSavesOnlyOnOk) {
    {
        server::AppSettings settings;
        settings.overlapIntervalIndex = 0;
        server::saveSettings(settings);
    }
    const std::string before = SettingsBytes();
    app::OptionsDialog cancelled(nullptr);
    EXPECT_EQ(cancelled.objectName(), "OptionsDialogClass");
    // Control 8011 shows the interval for index 0. Button 8012 steps back from the first entry and
    // wraps to "5 sec". Button 8015 cancels and leaves settings.dat byte-for-byte as before.
    EXPECT_EQ(Control<QLabel>(&cancelled, 8011)->text(), "0.5 sec");
    QTest::mouseClick(Control<QPushButton>(&cancelled, 8012), Qt::LeftButton);
    EXPECT_EQ(Control<QLabel>(&cancelled, 8011)->text(), "5 sec");
    QTest::mouseClick(Control<QPushButton>(&cancelled, 8015), Qt::LeftButton);
    EXPECT_EQ(SettingsBytes(), before);

    app::OptionsDialog confirmed(nullptr);
    // Two steps forward with 8013 from index 0 reach index 2, "2 sec". Button 8014 confirms,
    // saving the index and applying 2000 ms to the viewer.
    QTest::mouseClick(Control<QPushButton>(&confirmed, 8013), Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(&confirmed, 8013), Qt::LeftButton);
    EXPECT_EQ(Control<QLabel>(&confirmed, 8011)->text(), "2 sec");
    QTest::mouseClick(Control<QPushButton>(&confirmed, 8014), Qt::LeftButton);
    server::AppSettings saved;
    server::loadSettings(saved);
    EXPECT_EQ(saved.overlapIntervalIndex, 2);
    EXPECT_EQ(volume::Viewer().overlapIntervalMs, 2000);
}

TEST_F(MainWindowTest, DefaultFoldersResolveAndBrowse) {
    // The picker stub receives the label field's text with "/./" resolved. It returns a path with
    // "..", which the dialog must reduce to "/chosen".
    app::CurrentFolderPicker() = [](QWidget*, const QString& title, const QString& start) {
        EXPECT_EQ(title, "Export label:");
        EXPECT_EQ(start, "/data/labels");
        return QString("/picked/../chosen");
    };
    app::DefaultFoldersDialog dialog(nullptr);
    EXPECT_EQ(dialog.objectName(), "SetPathDialogClass");
    // Surrounding spaces are trimmed and a relative folder is resolved against the executable's
    // folder.
    Control<QLineEdit>(&dialog, 9100)->setText("  scans ");
    Control<QLineEdit>(&dialog, 9106)->setText("/data/./labels");
    // Button 9206 browses for field 9106, which is folder index 6, "Export label:". Button 8002
    // then saves the dialog.
    QTest::mouseClick(Control<QPushButton>(&dialog, 9206), Qt::LeftButton);
    EXPECT_EQ(Control<QLineEdit>(&dialog, 9106)->text(), "/chosen");
    QTest::mouseClick(Control<QPushButton>(&dialog, 8002), Qt::LeftButton);
    // The picker is reset, so later tests get the default picker back.
    app::CurrentFolderPicker() = nullptr;

    server::AppSettings saved;
    server::loadSettings(saved);
    EXPECT_EQ(saved.defaultFolders[0], platform::ExecutableDir() + "/scans");
    EXPECT_EQ(saved.defaultFolders[6], "/chosen");
    // The legacy folder follows default folder 0.
    EXPECT_EQ(saved.legacyFolder, saved.defaultFolders[0]);
}

TEST_F(MainWindowTest, MenuCommandsOpenTheirWindows) {
    app::MainWindow window;
    using shell::BrowserPurpose;
    const std::pair<int, BrowserPurpose> browsers[] = {
        {app::LoadDicomCommand, BrowserPurpose::DicomFolder},   {app::LoadSessionCommand, BrowserPurpose::LoadSession},
        {app::SaveSessionCommand, BrowserPurpose::SaveSession}, {app::ServerCommand, BrowserPurpose::ManageSessions},
        {app::LoadImageCommand, BrowserPurpose::ImageFolder},   {app::LoadLabelCommand, BrowserPurpose::LabelFolder}};
    // Each file command opens the one file browser, set to that command's purpose.
    for (const auto& [command, purpose] : browsers) {
        window.RunCommand(command);
        ASSERT_NE(shell::CurrentFileBrowser(), nullptr) << command;
        EXPECT_EQ(shell::CurrentFileBrowser()->objectName(), "CustomFileBrowser");
        EXPECT_EQ(shell::CurrentFileBrowser()->Model().purpose(), purpose) << command;
    }
    server::AppSettings settings;
    settings.defaultFolders[5] = "/data/img";  // "Export image:"
    settings.defaultFolders[6] = "/data/lbl";  // "Export label:"
    server::saveSettings(settings);
    // The export window fills its image and label paths from default folders 5 and 6.
    window.RunCommand(app::ExportCommand);
    auto* exportWindow = window.findChild<QWidget*>("ExportDatasetWindow");
    ASSERT_NE(exportWindow, nullptr);
    EXPECT_EQ(exportWindow->findChild<QLineEdit*>("imagePathEdit")->text(), "/data/img");
    EXPECT_EQ(exportWindow->findChild<QLineEdit*>("labelPathEdit")->text(), "/data/lbl");
}

}  // namespace
