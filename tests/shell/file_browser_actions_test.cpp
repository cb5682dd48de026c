// What the browser's clicks and buttons do, without a window: session loading, the question
// before unsaved edits are lost, the DICOM inspection hand-over, the image and label imports,
// and the local rename that never replaces a file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/png_folder.h"
#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "dataset/dataset_state.h"
#include "session/session_file.h"
#include "shell/file_browser_actions.h"
#include "volume/document.h"
#include "volume/volume_state.h"

using namespace shell;
namespace fs = std::filesystem;

namespace {

using testing_support::ReadAll;

class FileBrowserActionsTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        // Counts how often the viewer would be shown, so each test can check whether an action
        // went on to the viewer.
        BrowserHooks().showViewer = [this] { ++viewerShown; };
    }
    std::string PngFolder(const std::string& name, unsigned width, unsigned height, unsigned depth,
                          const std::vector<uint8_t>& pixels) {
        testing_support::WritePngFolder(dir / name, width, height, depth, pixels);
        return dir / name;
    }
    // Edits the user has not saved: a current session file and the modified flag.
    void MakeUnsavedEdits() {
        volume::setCurrentSaveFile(dir / "open.kiv");
        volume::MarkModified();
    }
    testing_support::TempDir dir;
    int viewerShown = 0;
};

// Shows that each purpose has its own title and file filter: LoadSession lists only .kiv files,
// RoutineModel only .onnx files, and the folder purposes list neither of the two files.
TEST_F(FileBrowserActionsTest, PurposesTitleTheirBrowserAndListTheirFiles) {
    std::ofstream(dir / "a.kiv") << "x";
    std::ofstream(dir / "m.onnx") << "x";
    struct Case {
        BrowserPurpose purpose;
        const char* title;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {BrowserPurpose::DicomFolder, "Select the folder containing the DICOM files", {}},
        {BrowserPurpose::LoadSession, "Select a saved file", {"a.kiv"}},
        {BrowserPurpose::RoutineModel, "Select an AI model file", {"m.onnx"}},
        {BrowserPurpose::ImageFolder, "Select the image folder (PNG slices)", {}},
        {BrowserPurpose::LabelFolder, "Select the label folder (PNG slices)", {}},
    };
    for (const Case& c : cases) {
        FileBrowserActions actions(c.purpose, dir.path());
        actions.Model().ListLocal();
        EXPECT_EQ(actions.Title(), c.title);
        EXPECT_EQ(actions.Model().files(), c.files) << c.title;
    }
}

TEST_F(FileBrowserActionsTest, LoadSessionClosesAndShowsTheViewerOrReports) {
    testing_support::InstallVolume(6, 5, 2, {"liver"});
    ASSERT_TRUE(session::SaveSession(dir / "case.kiv").ok);
    std::ofstream(dir / "bad.kiv") << "not a session";
    testing_support::InstallVolume(2, 2, 1);
    FileBrowserActions actions(BrowserPurpose::LoadSession, dir.path());
    actions.Model().ListLocal();
    const auto& files = actions.Model().files();
    // The folder holds only case.kiv and bad.kiv, so 1 - bad is the index of the good file
    // whatever order they are listed in.
    const int bad = int(std::find(files.begin(), files.end(), "bad.kiv") - files.begin());
    // A file that fails to load leaves the browser open with one Error box and does not show the
    // viewer.
    EXPECT_EQ(actions.ClickFile(bad), BrowserStep::Stay);
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_EQ(messages->entries[0].caption, "Error");
    EXPECT_EQ(viewerShown, 0);
    // A good session replaces the 2x2x1 volume with the saved 6x5x2 one, closes the browser and
    // shows the viewer once.
    EXPECT_EQ(actions.ClickFile(1 - bad), BrowserStep::Close);
    EXPECT_EQ(volume::CurrentVolume().width, 6);
    EXPECT_EQ(viewerShown, 1);
    EXPECT_EQ(actions.ClickFile(7), BrowserStep::Stay) << "an index beyond the list does nothing";
}

TEST_F(FileBrowserActionsTest, LoadsAskBeforeUnsavedEditsAreLost) {
    testing_support::InstallVolume(3, 3, 1, {"liver"});
    ASSERT_TRUE(session::SaveSession(dir / "other.kiv").ok);
    const std::string images = PngFolder("images", 4, 4, 2, std::vector<uint8_t>(32, 9));
    std::string inspected;
    // The DICOM hook only records the folder, so "loaded" for that case means the folder was
    // handed over.
    BrowserHooks().inspectDicomFolder = [&](const std::string& folder, std::function<void()>) { inspected = folder; };
    struct Case {
        const char* what;
        std::function<void()> load;
        std::function<bool()> loaded;
    };
    const Case cases[] = {
        {"session",
         [&] {
             FileBrowserActions a(BrowserPurpose::LoadSession, dir.path());
             a.Model().ListLocal();
             // The folder's only .kiv file is other.kiv (open.kiv is never written), so index 0 is
             // that session.
             a.ClickFile(0);
         },
         [] { return volume::CurrentDocument().currentSaveFileName == "other.kiv"; }},
        {"image folder",
         [&] { FileBrowserActions(BrowserPurpose::ImageFolder, images).LoadImageFolder("0", "0", "0"); },
         [] { return volume::CurrentVolume().width == 4; }},
        {"DICOM folder",
         [&] { FileBrowserActions(BrowserPurpose::DicomFolder, dir.path()).Inspect({}); },
         [&] { return !inspected.empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reinstalls the volume and unsaved edits, because the previous case's Yes
        // answer replaced them.
        testing_support::InstallVolume(3, 3, 1, {"liver"});
        inspected.clear();
        MakeUnsavedEdits();
        messages->entries.clear();
        // The answer queue replies No to the first question; the question names the current save
        // file, open.kiv.
        messages->answers = {false};
        c.load();
        ASSERT_EQ(messages->entries.size(), 1u);
        EXPECT_TRUE(messages->entries[0].question);
        EXPECT_EQ(messages->entries[0].text, "The changes to open.kiv are not saved. Discard them?");
        EXPECT_FALSE(c.loaded()) << "No keeps the edits";
        EXPECT_TRUE(volume::CurrentDocument().stateModified);

        messages->answers = {true};
        c.load();
        // With Yes the edits are dropped and the load goes ahead.
        EXPECT_TRUE(c.loaded()) << "Yes discards them";
    }
    // Without unsaved edits nothing is asked.
    volume::ClearModified();
    messages->entries.clear();
    FileBrowserActions(BrowserPurpose::DicomFolder, dir.path()).Inspect({});
    EXPECT_TRUE(messages->entries.empty());
}

TEST_F(FileBrowserActionsTest, InspectHandsTheFolderOverAndClosesBeforeTheViewerShows) {
    std::string scanned;
    std::function<void()> loaded;
    BrowserHooks().inspectDicomFolder = [&](const std::string& folder, std::function<void()> whenLoaded) {
        scanned = folder;
        loaded = std::move(whenLoaded);
    };
    FileBrowserActions actions(BrowserPurpose::DicomFolder, dir.path());
    std::vector<std::string> order;
    BrowserHooks().showViewer = [&] { order.push_back("viewer"); };
    // The close callback given to Inspect, then showViewer, run in that order, and only once the
    // hook's whenLoaded is called.
    actions.Inspect([&] { order.push_back("close"); });
    EXPECT_EQ(scanned, dir.path());
    EXPECT_TRUE(order.empty()) << "nothing happens until a series has been loaded";
    ASSERT_TRUE(loaded);
    loaded();
    EXPECT_EQ(order, (std::vector<std::string>{"close", "viewer"}));
}

TEST_F(FileBrowserActionsTest, ImageImportReadsTheSizeBoxesAsLeadingIntegers) {
    std::vector<uint8_t> pixels(4 * 4 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i);
    const std::string images = PngFolder("images", 4, 4, 3, pixels);
    struct Case {
        const char *width, *height, *depth;
        int32_t w, h, d;
    };
    // Each box is read as its leading integer after any leading spaces; 0, empty or non-numeric
    // text keeps the stack's own size. "8", "6 px", "abc" gives 8x6 with the stack's depth 3, and
    // " 2", "", "5" gives width 2, the stack's height 4 and depth 5.
    const Case cases[] = {
        {"0", "0", "0", 4, 4, 3},       // 0 keeps the stack's size
        {"8", "6 px", "abc", 8, 6, 3},  // the leading number counts; none reads as 0
        {" 2", "", "5", 2, 4, 5},
    };
    for (const Case& c : cases) {
        FileBrowserActions actions(BrowserPurpose::ImageFolder, images);
        EXPECT_EQ(actions.LoadImageFolder(c.width, c.height, c.depth), BrowserStep::Close);
        const auto& v = volume::CurrentVolume();
        EXPECT_EQ((std::vector<int32_t>{v.width, v.height, v.depth}), (std::vector<int32_t>{c.w, c.h, c.d}))
            << c.width << "|" << c.height << "|" << c.depth;
    }
    // All three imports closed the browser and showed the viewer.
    EXPECT_EQ(viewerShown, 3);
    // A folder without slices reports and keeps the browser open.
    fs::create_directory(dir / "empty");
    messages->entries.clear();
    // A folder without slices stays in the browser with a message, and the viewer count is
    // unchanged.
    EXPECT_EQ(FileBrowserActions(BrowserPurpose::ImageFolder, dir / "empty").LoadImageFolder("0", "0", "0"),
              BrowserStep::Stay);
    EXPECT_FALSE(messages->entries.empty());
    EXPECT_EQ(viewerShown, 3);
}

TEST_F(FileBrowserActionsTest, LabelValueBoxTextIsTheValueUsed) {
    testing_support::InstallVolume(4, 1, 1, {"A", "B", "C"});
    dataset::LabelImportValues() = {5, 6, 7, 8};
    FileBrowserActions actions(BrowserPurpose::LabelFolder, dir.path());
    // Constructing the label browser trims the stored import values, here from four to the
    // volume's three groups.
    EXPECT_EQ(dataset::LabelImportValues(), (std::vector<int32_t>{5, 6, 7})) << "one value per group";
    const std::pair<const char*, int32_t> cases[] = {
        {"44", 44}, {"", 0}, {"abc", 0}, {"12x", 12}, {" 7", 7}, {"-3", 0}, {"99999999999", INT32_MAX},
    };
    for (const auto& [text, value] : cases) {
        // Setting "31" first makes each case start from a nonzero value, so a resulting 0 really
        // comes from the new text.
        actions.SetLabelValueText(1, "31");
        actions.SetLabelValueText(1, text);
        EXPECT_EQ(actions.LabelValue(1), value) << '"' << text << '"';
    }
    // Index 3 is past the three groups; the call changes nothing and the list keeps its size.
    actions.SetLabelValueText(3, "9");  // no such group
    EXPECT_EQ(dataset::LabelImportValues().size(), 3u);
}

TEST_F(FileBrowserActionsTest, LabelImportUsesTheValuesAndTheViewersApplyMode) {
    testing_support::InstallVolume(4, 1, 1, {"A", "B"});
    // The label slice holds 44 in voxels 0 and 1. Group B, index 1, is bit 0b10, and before the
    // import voxel 2 already has it.
    const std::string labels = PngFolder("labels", 4, 1, 1, {44, 44, 0, 0});
    const std::vector<uint8_t> before = {0, 0, 0b10, 0};
    struct Case {
        const char* valueOfB;
        volume::ApplyMode mode;
        std::vector<uint8_t> after;
    };
    // Outside adds B to voxels 0 and 1 and keeps voxel 2, while Replace also clears voxel 2. A
    // value of 0 excludes B, so the mask is unchanged.
    const Case cases[] = {
        {"44", volume::ApplyMode::Outside, {0b10, 0b10, 0b10, 0}},
        {"44", volume::ApplyMode::Replace, {0b10, 0b10, 0, 0}},
        // A cleared box takes B out of the import: its voxels stay whatever the mode.
        {"", volume::ApplyMode::Replace, before},
        {"none", volume::ApplyMode::Over, before},
    };
    for (const Case& c : cases) {
        FileBrowserActions actions(BrowserPurpose::LabelFolder, labels);
        actions.SetLabelValueText(1, "44");
        actions.SetLabelValueText(1, c.valueOfB);
        volume::CurrentVolume().editMask = before;
        volume::Viewer().applyMode = int32_t(c.mode);
        // A label import stays in the browser rather than closing it.
        EXPECT_EQ(actions.LoadLabelFolder(), BrowserStep::Stay);
        EXPECT_EQ(volume::CurrentVolume().editMask, c.after) << '"' << c.valueOfB << "\" mode " << int(c.mode);
    }
}

TEST_F(FileBrowserActionsTest, LocalRenameNeverReplacesAFile) {
    std::ofstream(dir / "a.kiv") << "A";
    std::ofstream(dir / "b.kiv") << "B";
    struct Case {
        const char *from, *to;
        bool ok;
    };
    // A rename onto the existing b.kiv fails and leaves both files as they were, a missing source
    // fails, and a free target succeeds.
    const Case cases[] = {{"a.kiv", "b.kiv", false}, {"missing.kiv", "c.kiv", false}, {"a.kiv", "c.kiv", true}};
    for (const Case& c : cases)
        EXPECT_EQ(RenameWithoutReplacing(dir / c.from, dir / c.to), c.ok) << c.from << " -> " << c.to;
    EXPECT_EQ(ReadAll(dir / "b.kiv"), "B");
    EXPECT_EQ(ReadAll(dir / "c.kiv"), "A");
    EXPECT_FALSE(fs::exists(dir / "a.kiv"));

    FileBrowserActions actions(BrowserPurpose::ManageSessions, dir.path());
    actions.Model().ListLocal();
    const auto& files = actions.Model().files();
    actions.ClickFile(int(std::find(files.begin(), files.end(), "c.kiv") - files.begin()));
    EXPECT_EQ(actions.StartRename(), BrowserStep::Refresh);
    // The editor offers the name without its .kiv extension.
    EXPECT_EQ(actions.Editor().initialText, "c");
    // Renaming c to b would replace b.kiv, so it fails with a message, closes the editor and
    // leaves both files untouched.
    actions.ConfirmEditor("b");
    EXPECT_EQ(messages->entries.back().text, "Local rename failed.");
    EXPECT_FALSE(actions.Editor().open);
    EXPECT_EQ(ReadAll(dir / "b.kiv"), "B");
    EXPECT_EQ(ReadAll(dir / "c.kiv"), "A");
}

TEST_F(FileBrowserActionsTest, DownloadRefusesServerNamesThatAreNotPlainFileNames) {
    int jobs = 0;
    // The last argument runs transfer jobs; here it only counts them, so any download attempt
    // shows up in jobs.
    FileBrowserActions actions(BrowserPurpose::ManageSessions, dir.path(), nullptr,
                               [&](const std::string&, ProgressJob, ProgressDone) { ++jobs; });
    // The first three names contain a folder part, a parent reference or a leading dot, and each
    // is refused with an Error box captioned Download.
    actions.Model().ShowServerView({"/etc/evil.kiv", "../up.kiv", ".hidden.kiv", "fine.kiv"});
    for (int i = 0; i < 3; ++i) {
        actions.ClickFile(i);
        actions.TransferSelected();
        EXPECT_EQ(messages->entries.back().caption, "Download");
        EXPECT_EQ(messages->entries.back().icon, platform::MessageIcon::Error);
        EXPECT_NE(messages->entries.back().text.find("not a plain file name"), std::string::npos)
            << messages->entries.back().text;
    }
    EXPECT_EQ(jobs, 0) << "nothing is downloaded under a refused name";
    actions.ClickFile(3);
    actions.TransferSelected();
    // The plain name fine.kiv is passed to the job runner exactly once.
    EXPECT_EQ(jobs, 1);
}

}  // namespace
