#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "app/ui/window_plugins.h"
#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "server/file_server_client.h"
#include "server/server_process.h"
#include "session/session_file.h"
#include "shell/ui/file_browser_window.h"
#include "volume/document.h"
#include "viewer/ui/slice_viewer_window.h"
#include "volume/volume_state.h"

namespace fs = std::filesystem;
using shell::BrowserPurpose;
using shell::FileBrowserWindow;

namespace {

using testing_support::ReadAll;

// Every test starts from an 8x8x2 volume with a liver group, so sessions have something to save.
class FileBrowserWindowTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        app::InstallWindowPlugins();
        testing_support::InstallVolume(8, 8, 2, {"liver"});
    }
    void TearDown() override {
        if (auto* viewer = ::viewer::ui::CurrentViewer()) delete viewer;
        StateFixture::TearDown();
    }
    // Finds a name in the model's current list, or returns -1, so the tests do not rely on listing
    // order.
    int FileIndex(FileBrowserWindow& b, const std::string& name) {
        const auto& files = b.Model().files();
        const auto it = std::find(files.begin(), files.end(), name);
        return it == files.end() ? -1 : int(it - files.begin());
    }
    testing_support::TempDir dir;
};

TEST_F(FileBrowserWindowTest, SaveEditorAppendsKivAndReportsFailures) {
    FileBrowserWindow b(BrowserPurpose::SaveSession, dir.path());
    EXPECT_EQ(b.objectName(), "CustomFileBrowser");
    EXPECT_EQ(b.windowTitle(), "Select the folder where you want to save the file");
    b.ClickAction();
    auto* editor = b.findChild<QLineEdit*>("NameEditor");
    ASSERT_NE(editor, nullptr);
    // An empty name only reports, and nothing is saved.
    b.ConfirmEditor();
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_EQ(messages->entries[0].text, "Enter a filename!");
    EXPECT_FALSE(editor->isHidden()) << "the editor stays for another try";

    // SaveFileName turns "scan.kiv" into "scan.kiv.kiv"; the document keeps just the file name,
    // not the folder.
    editor->setText("scan.kiv");
    b.ConfirmEditor();
    EXPECT_TRUE(fs::exists(dir / "scan.kiv.kiv"));
    EXPECT_EQ(messages->entries.back().text, "Saved to " + dir / "scan.kiv.kiv");
    EXPECT_EQ(volume::CurrentDocument().currentSaveFileName, "scan.kiv.kiv");
    EXPECT_EQ(FileIndex(b, "scan.kiv.kiv"), 0) << "the new file is listed";

    // Overwriting asks first; a refused question writes nothing.
    const std::string before = ReadAll(dir / "scan.kiv.kiv");
    // The new group changes what a save writes, so an unchanged file shows that the refused
    // overwrite wrote nothing.
    volume::CreateMaskGroup("bone", 3);
    // In the save purpose, clicking an existing file asks to overwrite it.
    b.ClickEntry(false, 0);
    EXPECT_EQ(messages->entries.back().text, "Overwrite scan.kiv.kiv?");
    EXPECT_EQ(ReadAll(dir / "scan.kiv.kiv"), before);
    messages->answers = {true};
    b.ClickEntry(false, 0);
    EXPECT_NE(ReadAll(dir / "scan.kiv.kiv"), before);

    // A save that fails says so instead of "Saved to".
    fs::create_directory(dir / "blocked.kiv");
    b.ClickAction();
    editor->setText("blocked");
    b.ConfirmEditor();
    EXPECT_EQ(messages->entries.back().caption, "Error");
    EXPECT_NE(messages->entries.back().text.find("Cannot save"), std::string::npos);
}

TEST_F(FileBrowserWindowTest, LoadPurposeInstallsSessionAndOpensViewer) {
    ASSERT_TRUE(session::SaveSession(dir / "case1.kiv").ok);
    // Replaces the saved 8x8 volume with a 4x4 one, so a successful load shows as the width going
    // back to 8.
    testing_support::InstallVolume(4, 4, 1);
    // Created on the heap because the browser closes and deletes itself once the session loads.
    auto* b = new FileBrowserWindow(BrowserPurpose::LoadSession, dir.path());
    b->show();
    EXPECT_EQ(b->findChild<QPushButton*>("ActionButton"), nullptr) << "purpose 1 has no action button";
    b->ClickEntry(false, FileIndex(*b, "case1.kiv"));
    EXPECT_EQ(volume::CurrentVolume().width, 8);
    EXPECT_EQ(volume::CurrentVolume().groups.size(), 1u);
    EXPECT_NE(viewer::ui::CurrentViewer(), nullptr);
    EXPECT_EQ(volume::CurrentDocument().currentSaveFileName, "case1.kiv");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the browser closed itself
}

TEST_F(FileBrowserWindowTest, LocalRenameAndErase) {
    std::ofstream(dir / "a.kiv") << "A";
    std::ofstream(dir / "taken.kiv") << "T";
    FileBrowserWindow b(BrowserPurpose::ManageSessions, dir.path());
    // With nothing selected, renaming only reports.
    b.StartRename();
    EXPECT_EQ(messages->entries.back().text, "No local file selected.");
    b.ClickEntry(false, FileIndex(b, "a.kiv"));
    b.StartRename();
    auto* editor = b.findChild<QLineEdit*>("NameEditor");
    ASSERT_NE(editor, nullptr);
    // The editor starts with the file name minus .kiv.
    EXPECT_EQ(editor->text(), "a");
    EXPECT_TRUE(b.findChild<QPushButton*>("Transfer")->isHidden()) << "server buttons hide while renaming";
    // RenamedFileName makes "taken.kiv", which already exists; the rename refuses rather than
    // replacing it.
    editor->setText("taken");
    b.ConfirmEditor();
    EXPECT_EQ(messages->entries.back().text, "Local rename failed.") << "renaming never overwrites another file";
    EXPECT_EQ(ReadAll(dir / "taken.kiv"), "T");
    b.ClickEntry(false, FileIndex(b, "a.kiv"));
    b.StartRename();
    editor->setText("case1.kiv.bak");
    b.ConfirmEditor();
    EXPECT_EQ(messages->entries.back().text, "Local rename succeeded.");
    EXPECT_TRUE(fs::exists(dir / "case1.kiv.bak"));

    b.ClickEntry(false, FileIndex(b, "taken.kiv"));
    messages->answers = {true};
    // Erase asks first and reports after, so the question is the second-to-last box.
    b.EraseSelected();
    EXPECT_EQ(messages->entries[messages->entries.size() - 2].text, "Delete local file: taken.kiv ?");
    EXPECT_EQ(messages->entries.back().text, "Local file deleted.");
    EXPECT_FALSE(fs::exists(dir / "taken.kiv"));
}

class FileBrowserServerTest : public FileBrowserWindowTest {
protected:
    // Starts a file server process, adds the user through its admin command, then connects the
    // shared client to the process's port and logs in; TearDown disconnects before stopping the
    // process.
    void SetUp() override {
        FileBrowserWindowTest::SetUp();
        server_ = std::make_unique<testing_support::FileServerProcess>();
        ASSERT_EQ(server_->Admin("adduser tech", "secret"), 0);
        std::string message;
        ASSERT_TRUE(server::Client().Connect("127.0.0.1", server_->port(), message)) << message;
        ASSERT_TRUE(server::Client().Login("tech", "secret", message)) << message;
    }
    void TearDown() override {
        server::Client().Disconnect();
        server_.reset();
        FileBrowserWindowTest::TearDown();
    }
    std::unique_ptr<testing_support::FileServerProcess> server_;
};

TEST_F(FileBrowserServerTest, UploadListRenameDownloadErase) {
    ASSERT_TRUE(session::SaveSession(dir / "study.kiv").ok);
    const std::string original = ReadAll(dir / "study.kiv");
    std::ofstream(dir / "readme.txt") << "not listed";
    FileBrowserWindow b(BrowserPurpose::ManageSessions, dir.path());
    b.show();

    b.ClickEntry(false, FileIndex(b, "study.kiv"));
    // In the local view the transfer button uploads, and in the server view it downloads.
    EXPECT_TRUE(b.findChild<QPushButton*>("Transfer")->isEnabled());
    EXPECT_EQ(b.findChild<QPushButton*>("Transfer")->text(), "Upload");
    b.TransferSelected();
    EXPECT_EQ(messages->entries.back().caption, "Upload");
    // An Information icon means the upload succeeded; the text is printed only on failure.
    EXPECT_EQ(messages->entries.back().icon, platform::MessageIcon::Information) << messages->entries.back().text;

    b.ToggleServerView();
    EXPECT_TRUE(b.Model().serverView());
    EXPECT_EQ(b.windowTitle(), "Select a server file to manage");
    // readme.txt is not a .kiv file and was never uploaded, so only study.kiv is listed.
    EXPECT_EQ(b.Model().files(), (std::vector<std::string>{"study.kiv"}));
    EXPECT_EQ(b.findChild<QPushButton*>("Transfer")->text(), "Download");

    b.ClickEntry(false, 0);
    b.StartRename();
    // The server rename also gets .kiv appended.
    b.findChild<QLineEdit*>("NameEditor")->setText("study-copy");
    b.ConfirmEditor();
    EXPECT_EQ(messages->entries.back().caption, "Server Rename");
    // Toggling out and back fetches the server list again, which shows that the rename took
    // effect.
    b.ToggleServerView();
    b.ToggleServerView();
    ASSERT_EQ(b.Model().files(), (std::vector<std::string>{"study-copy.kiv"}));

    b.ClickEntry(false, 0);
    b.TransferSelected();
    EXPECT_EQ(messages->entries.back().caption, "Download");
    // Downloads into the browser's local folder under the server name, byte for byte the same as
    // the original.
    EXPECT_NE(messages->entries.back().text.find(dir / "study-copy.kiv"), std::string::npos);
    EXPECT_EQ(ReadAll(dir / "study-copy.kiv"), original);
    ASSERT_TRUE(session::LoadSession(dir / "study-copy.kiv").ok);

    messages->answers = {true};
    b.EraseSelected();
    EXPECT_EQ(messages->entries.back().caption, "Server Erase");
    // Erasing with Yes leaves the server list empty.
    EXPECT_TRUE(b.Model().files().empty());
}

TEST_F(FileBrowserServerTest, UnreachableServerListFallsBackToLocalView) {
    // With the client disconnected, the server list cannot be fetched, so the window stays in the
    // local view and reports an error.
    server::Client().Disconnect();
    FileBrowserWindow b(BrowserPurpose::ManageSessions, dir.path());
    b.ToggleServerView();
    EXPECT_FALSE(b.Model().serverView());
    EXPECT_EQ(messages->entries.back().caption, "Server file list error");
    EXPECT_EQ(b.windowTitle(), "Select a local file to manage");
}

}  // namespace
