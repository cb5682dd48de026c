/*
 * Exercises the window-free model behind the file browser: what each BrowserPurpose lists from
 * disk, navigation, the pixel geometry of the entry grid and path bar, the server listing and how
 * selection follows it, and the naming and progress-text helpers. Most tests build a
 * FileBrowserModel on a fresh TempDir and call ListLocal before reading the lists. Layouts are
 * compared as exact rectangles, so any change to margins, gaps or sizes shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/state_fixture.h"
#include "platform/system.h"
#include "shell/file_browser_model.h"

using namespace shell;
namespace fs = std::filesystem;

namespace {

// Sorts a copy so the expectations do not depend on directory order; byte order puts "B.KIV"
// before "a.kiv", which is why the expected lists start with it.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(FileBrowserModelTest, ListsFoldersAndThePurposesFiles) {
    testing_support::TempDir dir;
    fs::create_directory(dir / "series");
    for (const char* f : {"a.kiv", "B.KIV", "model.onnx", "notes.txt", "x.Onnx"}) std::ofstream(dir / f) << "x";
    struct Case {
        BrowserPurpose purpose;
        std::vector<std::string> files;
    };
    // Extensions match in any case (B.KIV and x.Onnx are listed) and notes.txt is never listed;
    // the DICOM and image purposes list folders only.
    const Case cases[] = {
        {BrowserPurpose::DicomFolder, {}},
        {BrowserPurpose::LoadSession, {"B.KIV", "a.kiv"}},
        {BrowserPurpose::ManageSessions, {"B.KIV", "a.kiv"}},
        {BrowserPurpose::AiModel, {"model.onnx", "x.Onnx"}},
        {BrowserPurpose::ImageFolder, {}},
    };
    for (const Case& c : cases) {
        FileBrowserModel m(c.purpose, dir.path());
        m.ListLocal();
        EXPECT_EQ(m.folders(), (std::vector<std::string>{"series"}));
        EXPECT_EQ(Sorted(m.files()), c.files) << "purpose " << int(c.purpose);
    }
}

TEST(FileBrowserModelTest, NavigationByFoldersRootAndPathComponents) {
    testing_support::TempDir dir;
    fs::create_directories(dir / "a/b");
    FileBrowserModel m(BrowserPurpose::DicomFolder, dir.path());
    m.ListLocal();
    m.OpenFolder(0);
    EXPECT_EQ(m.currentFolder(), dir / "a");
    // With no ListLocal between the two opens, OpenFolder must relist the new folder itself, and
    // index 0 is the only subfolder each time.
    m.OpenFolder(0);
    EXPECT_EQ(m.currentFolder(), dir / "a/b");
    const auto parts = m.PathComponents();
    ASSERT_GE(parts.size(), 3u);
    EXPECT_EQ(parts.back(), "b");
    // The index of the last component, "b", lands on its parent folder.
    m.GoComponent(int(parts.size()) - 1);
    EXPECT_EQ(m.currentFolder(), dir / "a");
    fs::remove_all(dir / "a/b");
    m.ListLocal();
    EXPECT_TRUE(m.folders().empty());
    m.GoRoot();
    EXPECT_EQ(m.currentFolder(), "/");
    EXPECT_NE(std::find(m.folders().begin(), m.folders().end(), "tmp"), m.folders().end());

    FileBrowserModel dotted(BrowserPurpose::DicomFolder, dir / "a/../a/./");
    EXPECT_EQ(dotted.currentFolder(), dir / "a") << "the start folder is normalised";

    // A start folder that does not exist lists nothing, and BaseFolder then gives the executable's
    // folder.
    FileBrowserModel vanished(BrowserPurpose::DicomFolder, dir / "gone");
    vanished.ListLocal();  // an unreadable folder lists as empty
    EXPECT_TRUE(vanished.folders().empty());
    EXPECT_EQ(vanished.BaseFolder(), platform::ExecutableDir());
}

TEST(FileBrowserModelTest, GridPutsFilesOnTheRowAfterTheFolders) {
    testing_support::TempDir dir;
    for (int i = 0; i < 10; ++i) fs::create_directory(dir / ("d" + std::to_string(i)));
    for (int i = 0; i < 4; ++i) std::ofstream(dir / ("f" + std::to_string(i) + ".kiv")) << "x";
    FileBrowserModel m(BrowserPurpose::LoadSession, dir.path());
    m.ListLocal();
    // 648 - 48 leaves 600 for three columns of 200; the margin and the column gap are both 12, so
    // the second column starts at 12 + 200 + 12 = 224, and rows are 42 apart (30 high plus 12).
    const auto grid = m.LayoutGrid(648);  // column width (648 - 48) / 3 = 200
    ASSERT_EQ(grid.size(), 14u);
    EXPECT_EQ(grid[0].rect, (GridRect{12, 12, 200, 30}));
    EXPECT_EQ(grid[4].rect, (GridRect{224, 54, 200, 30}));
    EXPECT_EQ(grid[9].rect.y, 3 * 42 + 12) << "ten folders fill four rows";
    EXPECT_EQ(grid[10].rect, (GridRect{12, 4 * 42 + 12, 200, 30})) << "files start on the fifth row";
    EXPECT_FALSE(grid[10].isFolder);
    // Folders fill rows 0 to 3 and files fill rows 4 and 5, so six rows of 42 plus the top margin
    // give 264; ScrollTo(1000, 100) clamps to 264 - 100 = 164.
    EXPECT_EQ(m.GridContentHeight(), 6 * 42 + 12);
    m.ScrollTo(1000, 100);
    EXPECT_EQ(m.scrollOffset(), 6 * 42 + 12 - 100);
    EXPECT_EQ(m.LayoutGrid(648)[0].rect.y, 12 - m.scrollOffset());
    // (10 - 48) / 3 would be negative, so the minimum width applies.
    EXPECT_EQ(m.LayoutGrid(10)[0].rect.width, 20) << "columns are at least 20 wide";
}

TEST(FileBrowserModelTest, PathBarWrapsAndServerViewHasOneButton) {
    FileBrowserModel m(BrowserPurpose::DicomFolder, "/data/patients/2026/december/case-0001-with-a-long-name");
    // Root plus the five path components. Buttons are 9 px per character plus 20, and 6 px apart
    // (10 + 60 + 6 = 76); the last one is 254 wide and wraps, and each line adds 28 to the height,
    // plus 10.
    PathBarLayout bar = m.LayoutPathBar(400, 600);
    ASSERT_EQ(bar.buttons.size(), 6u);
    EXPECT_EQ(bar.buttons[0].label, "Root");
    EXPECT_EQ(bar.buttons[0].rect, (GridRect{10, 8, 60, 25}));
    EXPECT_EQ(bar.buttons[1].rect.x, 76);
    EXPECT_EQ(bar.buttons[5].rect.width, 9 * int(std::string("case-0001-with-a-long-name").size()) + 20);
    EXPECT_GT(bar.buttons[5].rect.y, 8) << "the long component wraps";
    EXPECT_EQ(bar.height, 28 * (1 + (bar.buttons[5].rect.y - 8) / 28) + 10);

    // Only names ending in .kiv, in any case, stay; a bare "kiv" does not, and folder parts of a
    // name are kept.
    m.ShowServerView({"a.kiv", "b.txt", "folder/c.KIV", "kiv"});
    EXPECT_EQ(m.files(), (std::vector<std::string>{"a.kiv", "folder/c.KIV"})) << "only .kiv names";
    bar = m.LayoutPathBar(400, 600);
    ASSERT_EQ(bar.buttons.size(), 1u);
    EXPECT_EQ(bar.buttons[0].label, "Server Saves");
    // Centred across the first argument: (400 - 140) / 2 = 130.
    EXPECT_EQ(bar.buttons[0].rect, (GridRect{130, 10, 140, 25}));
}

TEST(FileBrowserModelTest, SelectionFollowsTheView) {
    testing_support::TempDir dir;
    std::ofstream(dir / "local.kiv") << "x";
    FileBrowserModel m(BrowserPurpose::ManageSessions, dir.path());
    m.ListLocal();
    m.Select(0);
    EXPECT_EQ(m.SelectedName(), "local.kiv");
    // Switching view in either direction clears the selection, and an index past the end of the
    // list names nothing.
    m.ShowServerView({"remote.kiv"});
    EXPECT_EQ(m.selection(), -1);
    m.Select(5);
    EXPECT_EQ(m.SelectedName(), "") << "beyond the list";
    m.Select(0);
    EXPECT_EQ(m.SelectedName(), "remote.kiv");
    m.ShowLocalView();
    EXPECT_EQ(m.SelectedName(), "");
}

TEST(FileBrowserNamingTest, SaveAndRenameNames) {
    // SaveFileName adds .kiv even after an existing one, while RenamedFileName keeps
    // "case1.kiv.bak" unchanged.
    EXPECT_EQ(SaveFileName("scan.kiv"), "scan.kiv.kiv");
    EXPECT_EQ(SaveFileName("case1"), "case1.kiv");
    EXPECT_EQ(RenamedFileName("case1"), "case1.kiv");
    EXPECT_EQ(RenamedFileName("case1.kiv.bak"), "case1.kiv.bak");
    EXPECT_EQ(NameWithoutExtension("study.kiv"), "study");
    EXPECT_EQ(std::string(BrowserTitle(BrowserPurpose::ManageSessions)), "Select a local file to upload");
    EXPECT_EQ(std::string(ActionButtonLabel(BrowserPurpose::LoadSession)), "");
    EXPECT_EQ(DefaultFolderIndex(BrowserPurpose::RoutineModel), 1);
    EXPECT_EQ(DefaultFolderIndex(BrowserPurpose::LabelFolder), 4);
}

TEST(FileBrowserNamingTest, TransferProgressText) {
    // Bytes are shown as whole KB by integer division (768 B is 0 KB, 1536 B is 1 KB); a zero
    // total gives 0% instead of dividing by zero, and the GiB case needs 64-bit sizes.
    EXPECT_EQ(TransferProgressText(0, 0), "0%  (0 / 0 KB)");
    EXPECT_EQ(TransferProgressText(768, 1536), "50%  (0 / 1 KB)");
    EXPECT_EQ(TransferProgressText(3ull << 30, 4ull << 30), "75%  (3145728 / 4194304 KB)");
}

}  // namespace
