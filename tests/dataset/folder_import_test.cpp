/*
 * Tests loading a folder of grey PNG slices into the current volume, and applying a label folder
 * to the edit mask of a volume already loaded. FolderImportTest writes slice stacks to disk with
 * Stack and checks geometry and the single recorded message through its helpers; LabelImportTest
 * adds a fixed four-voxel volume with three groups. Each test prepares files or state, calls
 * LoadImageFolder or LoadLabelFolder, then inspects CurrentVolume, the document flags and the
 * messages stub. Failure cases also check that the volume and its mask stay as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "dataset/dataset_state.h"
#include "dataset/folder_import.h"
#include "dataset/png_export.h"
#include "dataset/png_stack.h"
#include "dataset/volume_info.h"
#include "dataset_fixture.h"
#include "volume/document.h"
#include "volume/volume_state.h"

using namespace dataset;
using namespace dataset_testing;
using platform::MessageIcon;
using volume::ApplyMode;
using volume::CurrentVolume;
namespace fs = std::filesystem;

namespace {

class FolderImportTest : public DatasetTest {
protected:
    // Slices named 000.png... of width x height, pixel value from `value(x, y, z)`.
    template <typename F>
    std::string Stack(const std::string& name, unsigned width, unsigned height, unsigned depth, F value) {
        const std::string folder = dir / name;
        fs::create_directories(folder);
        for (unsigned z = 0; z < depth; ++z) {
            // One byte per pixel, row by row: pixel (x, y) sits at y * width + x.
            std::vector<uint8_t> pixels(width * height);
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x) pixels[y * width + x] = uint8_t(value(x, y, z));
            WriteGreyPng(folder + "/" + SliceFileName(int32_t(z)), pixels, width, height);
        }
        return folder;
    }
    // Exact float comparison: the spacings checked here are either copied unchanged or scaled by
    // exact factors.
    static void ExpectGeometry(int32_t width, int32_t height, int32_t depth, float sx, float sy, float sz) {
        const volume::Volume& v = CurrentVolume();
        EXPECT_EQ(v.width, width);
        EXPECT_EQ(v.height, height);
        EXPECT_EQ(v.depth, depth);
        EXPECT_EQ(v.spacingX, sx);
        EXPECT_EQ(v.spacingY, sy);
        EXPECT_EQ(v.spacingZ, sz);
    }
    // Requires exactly one recorded message, then clears the list so a test can check several
    // calls in turn.
    void ExpectMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
        ASSERT_EQ(messages->entries.size(), 1u);
        EXPECT_EQ(messages->entries[0].text, text);
        EXPECT_EQ(messages->entries[0].caption, caption);
        EXPECT_EQ(messages->entries[0].icon, icon);
        messages->entries.clear();
    }
};

// Spaces and tabs around keys and values are trimmed and both CRLF and LF end a line. Only the
// number at the start of a value counts, so "1000.5mm" gives 1000.5 and "2=3" gives 2. flipY=3
// reads as true, a line without '=' is skipped, MinValue=7 leaves the earlier minValue at -1000,
// and windowWidth alone sets hasWindow with the center left at 0.
TEST(ReadVolumeInfo, KeysValuesAndLineEnds) {
    testing_support::TempDir dir;
    WriteFile(dir / "a.txt",
              "formatVersion=2\r\n minValue = -1000 \r\nmaxValue=1000.5mm\nwindowWidth=\t800\r\nflipY=3\n"
              "flipX=0\nMinValue=7\nno equals sign\nrescaleSlope=2=3\n");
    VolumeInfo info;
    ASSERT_TRUE(ReadVolumeInfo(dir / "a.txt", info));
    EXPECT_TRUE(info.hasRange);
    EXPECT_EQ(info.minValue, -1000.0f);
    EXPECT_EQ(info.maxValue, 1000.5f);
    EXPECT_TRUE(info.hasWindow);
    EXPECT_EQ(info.windowCenter, 0.0f);
    EXPECT_EQ(info.windowWidth, 800.0f);
    EXPECT_TRUE(info.hasRescale);
    EXPECT_EQ(info.rescaleSlope, 2.0f);
    EXPECT_TRUE(info.hasFlipX && info.hasFlipY);
    EXPECT_FALSE(info.flipX);
    EXPECT_TRUE(info.flipY);

    VolumeInfo missing;
    std::string problem;
    // A missing file fails quietly, leaving problem empty; a folder fails too.
    EXPECT_FALSE(ReadVolumeInfo(dir / "none.txt", missing, &problem));
    EXPECT_TRUE(problem.empty());
    EXPECT_FALSE(ReadVolumeInfo(dir.path(), missing, &problem));  // a folder
    WriteFile(dir / "bad.txt", "minValue=low\n");
    // A value that is not a number fails, and the problem text quotes the offending line.
    EXPECT_FALSE(ReadVolumeInfo(dir / "bad.txt", missing, &problem));
    EXPECT_NE(problem.find("minValue=low"), std::string::npos);
}

TEST_F(FolderImportTest, CurrentExportReloadsWithItsGeometryAndWindow) {
    std::vector<float> voxels(5 * 4 * 3);
    // Values run from -400 (i = 0) to 367 (i = 59), so the first few lie below the window minimum
    // -360.
    for (size_t i = 0; i < voxels.size(); ++i) voxels[i] = float(i * 13 % 900) - 400.0f;
    Install(5, 4, 3, voxels, -360, 440, {}, {"Liver"});
    CurrentVolume().spacingX = 0.7f;
    CurrentVolume().spacingY = 0.8f;
    CurrentVolume().spacingZ = 2.5f;
    CurrentVolume().orientation = 1;
    CurrentVolume().rescaleSlope = 2.0f;
    CurrentVolume().rescaleIntercept = -1024.0f;
    // The export writes slices and the info file; the reload below reads only the images folder.
    ASSERT_TRUE(ExportPngSlices(images, labels, true).ok);
    // A save path and the modified flag are set so the test can check that loading a folder clears
    // both.
    volume::setCurrentSaveFile("/old/session.kiv");
    volume::MarkModified();

    // Target sizes of 0 keep the stack's own width, height and depth.
    ASSERT_TRUE(LoadImageFolder(images, 0, 0, 0));
    const volume::Volume& v = CurrentVolume();
    ExpectGeometry(5, 4, 3, 0.7f, 0.8f, 2.5f);
    EXPECT_EQ(v.orientation, 1);
    EXPECT_EQ(v.minValue, -360);
    EXPECT_EQ(v.maxValue, 440);
    EXPECT_EQ(v.rescaleSlope, 2.0f);
    EXPECT_EQ(v.rescaleIntercept, -1024.0f);
    // A loaded folder starts fresh: no groups, and an edit mask of one zero byte per voxel (5 * 4
    // * 3 = 60).
    EXPECT_TRUE(v.groups.empty());
    EXPECT_EQ(v.editMask, std::vector<uint8_t>(60, 0));
    // Intensities come back spread over the window: grey g reads -360 + g/255*800.
    for (size_t i = 0; i < voxels.size(); ++i)
        EXPECT_NEAR(v.voxels[i], -360.0f + GreyLevel(voxels[i], -360, 440) / 255.0f * 800.0f, 1e-3f) << i;
    EXPECT_TRUE(volume::CurrentDocument().currentSaveFilePath.empty());
    EXPECT_FALSE(volume::CurrentDocument().stateModified);
    EXPECT_TRUE(messages->entries.empty());
}

// Without volume_info.txt the grey bytes become voxel values unchanged and the range is their
// minimum and maximum; spacing defaults to 1 and orientation to 0.
TEST_F(FolderImportTest, WithoutInfoFileValuesStayBytes) {
    // First voxel (0,0,0) is 10 and last (2,1,1) is 10 + 2 + 3 + 6 = 21.
    const std::string folder = Stack("plain", 3, 2, 2, [](unsigned x, unsigned y, unsigned z) { return 10 + x + 3 * y + 6 * z; });
    ASSERT_TRUE(LoadImageFolder(folder, 0, 0, 0));
    const volume::Volume& v = CurrentVolume();
    EXPECT_EQ(v.voxels.front(), 10.0f);
    EXPECT_EQ(v.voxels.back(), 21.0f);
    EXPECT_EQ(v.minValue, 10);
    EXPECT_EQ(v.maxValue, 21);
    EXPECT_EQ(v.spacingX, 1.0f);
    EXPECT_EQ(v.orientation, 0);

    // An all-black stack still gets maxValue 1, one above minValue 0, so the range is never empty.
    const std::string black = Stack("black", 2, 2, 1, [](unsigned, unsigned, unsigned) { return 0; });
    ASSERT_TRUE(LoadImageFolder(black, 0, 0, 0));
    EXPECT_EQ(CurrentVolume().minValue, 0);
    EXPECT_EQ(CurrentVolume().maxValue, 1);
}

TEST_F(FolderImportTest, InfoFileRangeWindowAndFlips) {
    // Only pixel (0,0) is black; with the range -1000..1000, grey 0 reads -1000 and grey 255 reads
    // 1000.
    const std::string folder = Stack("info", 2, 2, 1, [](unsigned x, unsigned y, unsigned) { return x == 0 && y == 0 ? 0 : 255; });
    WriteFile(folder + "/volume_info.txt", "minValue=-1000\nmaxValue=1000\nflipX=1\nflipY=1\n");
    ASSERT_TRUE(LoadImageFolder(folder, 0, 0, 0));
    EXPECT_EQ(CurrentVolume().voxels, (std::vector<float>{1000, 1000, 1000, -1000}));  // mirrored both ways
    EXPECT_EQ(CurrentVolume().minValue, -1000);
    EXPECT_EQ(CurrentVolume().maxValue, 1000);

    // A window replaces the range: center 40 and width 800 give 40 - 400 = -360 and 40 + 400 =
    // 440.
    WriteFile(folder + "/volume_info.txt", "minValue=-1000\nmaxValue=1000\nwindowCenter=40\nwindowWidth=800\n");
    ASSERT_TRUE(LoadImageFolder(folder, 0, 0, 0));
    EXPECT_EQ(CurrentVolume().minValue, -360);
    EXPECT_EQ(CurrentVolume().maxValue, 440);
}

TEST_F(FolderImportTest, TargetSizeResamplesAndScalesSpacing) {
    const std::string folder = Stack("big", 8, 4, 3, [](unsigned x, unsigned, unsigned) { return 10 * x; });
    WriteFile(folder + "/volume_info.txt", "spacingX=0.5\nspacingY=0.5\nspacingZ=2\n");
    // Width 8 becomes 4 and depth 3 becomes 6; height 0 keeps 4 rows.
    ASSERT_TRUE(LoadImageFolder(folder, 4, 0, 6));
    const volume::Volume& v = CurrentVolume();
    // Spacing scales by old size over new: x 0.5 * 8 / 4 = 1, z 2 * 3 / 6 = 1, y stays 0.5.
    ExpectGeometry(4, 4, 6, 1.0f, 0.5f, 1.0f);
    // Corner-aligned: columns 0..3 read x = 0, 7/3, 14/3, 7.
    EXPECT_NEAR(v.voxels[1], 70.0f / 3.0f, 1e-4f);
    // The last column maps exactly to source x = 7, value 70.
    EXPECT_EQ(v.voxels[3], 70.0f);
}

// Names sort as plain text, so 10.png through 13.PNG come before 2.png; the upper-case .PNG ending
// is accepted, while a folder named sub.png and a .txt file are left out.
TEST_F(FolderImportTest, SlicesLoadInPlainTextOrder) {
    const std::string folder = dir / "order";
    fs::create_directories(folder);
    for (int i = 1; i <= 12; ++i) WriteGreyPng(folder + "/" + std::to_string(i) + ".png", {uint8_t(i)}, 1, 1);
    WriteGreyPng(folder + "/13.PNG", {13}, 1, 1);
    fs::create_directories(folder + "/sub.png");
    WriteFile(folder + "/notes.txt", "x");
    std::vector<std::string> names;
    ASSERT_FALSE(ListPngSlices(folder, names).failed());
    EXPECT_EQ(names, (std::vector<std::string>{"1.png", "10.png", "11.png", "12.png", "13.PNG", "2.png", "3.png",
                                               "4.png", "5.png", "6.png", "7.png", "8.png", "9.png"}));
    ASSERT_TRUE(LoadImageFolder(folder, 0, 0, 0));
    // Slice index 1 comes from 10.png, whose single pixel is 10.
    EXPECT_EQ(CurrentVolume().voxels[1], 10.0f);
}

// The cases run in order and share the folder: a broken 001.png, then a 3 x 1 slice, then a good
// slice with a bad info file.
TEST_F(FolderImportTest, ProblemsAreShownAndChangeNothing) {
    // A one-voxel volume with value 42 and group "Keep" shows whether any failed load touched the
    // current volume.
    Install(1, 1, 1, {42}, 0, 50, {1}, {"Keep"});
    const std::string folder = Stack("mixed", 2, 2, 2, [](unsigned, unsigned, unsigned) { return 1; });
    struct Case {
        std::string folder;
        std::function<void()> prepare;
        std::string text;
        MessageIcon icon;
    };
    const Case cases[] = {
        {dir / "missing", [] {}, "Folder not found or not a directory.", MessageIcon::Warning},
        {dir / "empty", [&] { fs::create_directories(dir / "empty"); }, "No PNG files found in folder.",
         MessageIcon::Warning},
        {folder, [&] { WriteFile(folder + "/001.png", "not a png"); }, "Failed to decode PNG: 001.png",
         MessageIcon::Error},
        {folder, [&] { WriteGreyPng(folder + "/001.png", {1, 2, 3}, 3, 1); }, "PNG dimensions differ between slices.",
         MessageIcon::Error},
        {folder,
         [&] {
             // A valid 2 x 2 slice again, so only the info file is wrong.
             WriteGreyPng(folder + "/001.png", {1, 2, 3, 4}, 2, 2);
             WriteFile(folder + "/volume_info.txt", "spacingX=wide\n");
         },
         "Invalid value in " + folder + "/volume_info.txt: spacingX=wide", MessageIcon::Warning},
    };
    for (const Case& c : cases) {
        c.prepare();
        EXPECT_FALSE(LoadImageFolder(c.folder, 0, 0, 0));
        ExpectMessage(c.text, "Load image folder", c.icon);
        EXPECT_EQ(CurrentVolume().voxels, std::vector<float>{42});
        EXPECT_EQ(CurrentVolume().groups.size(), 1u);
    }
    // Without the info file the stack loads fine, so the huge target size alone makes this call
    // fail.
    fs::remove(folder + "/volume_info.txt");
    EXPECT_FALSE(LoadImageFolder(folder, 100000, 100000, 100000));
    ExpectMessage("Not enough memory for a volume of 100000 x 100000 x 100000 voxels.", "Load image folder",
                  MessageIcon::Error);
}

class LabelImportTest : public FolderImportTest {
protected:
    // A 4 x 1 x 1 volume; group 0 "A" (visible), group 1 "B" (visible), group 2 "Hidden" (hidden).
    void SetUp() override {
        FolderImportTest::SetUp();
        // Bits of the edit mask: bit 0 is A, bit 1 is B, bit 2 is Hidden.
        Install(4, 1, 1, {0, 0, 0, 0}, 0, 1, {}, {"A", "B", "Hidden"});
        CurrentVolume().groups[2].visible = false;
        // The first two columns carry label 44, the other two 0.
        labelFolder = Stack("lbl", 4, 1, 1, [](unsigned x, unsigned, unsigned) { return x < 2 ? 44 : 0; });
    }
    std::string labelFolder;
};

TEST_F(LabelImportTest, ApplyModesFollowTheTable) {
    // Voxels: x=0 label 44, in A; x=1 label 44, empty; x=2 no label, in B; x=3 no label, in Hidden.
    const std::vector<uint8_t> before = {0b001, 0, 0b010, 0b100};
    struct Case {
        ApplyMode mode;
        std::vector<uint8_t> after;
    };
    // Group B imports value 300 (matches 44).
    const Case cases[] = {
        {ApplyMode::Outside, {0b001, 0b010, 0b010, 0b100}},
        {ApplyMode::Over, {0b011, 0b010, 0b000, 0b100}},
        {ApplyMode::Replace, {0b010, 0b010, 0b000, 0b100}},
        {ApplyMode::InsideOver, {0b011, 0b000, 0b000, 0b100}},
        {ApplyMode::InsideReplace, {0b010, 0b000, 0b010, 0b100}},
    };
    // Group A's value 0 imports nothing and Hidden has no value; B's 300 shares its low 8 bits
    // with 44 (300 - 256 = 44). The Hidden bit stays in every mode.
    LabelImportValues() = {0, 300};
    for (const Case& c : cases) {
        // Each mode starts from the same mask, since every successful load changes it.
        CurrentVolume().editMask = before;
        ASSERT_TRUE(LoadLabelFolder(labelFolder, c.mode));
        EXPECT_EQ(CurrentVolume().editMask, c.after) << int(c.mode);
        ExpectMessage("Label folder applied.", "Load label folder", MessageIcon::Information);
    }
    EXPECT_TRUE(volume::CurrentDocument().stateModified);
    // Undo reverts the last import, which started from before.
    EXPECT_TRUE(volume::Undo());  // the import can be undone
    EXPECT_EQ(CurrentVolume().editMask, before);
}

TEST_F(LabelImportTest, GroupsApplyInOrderOnTheChangedByte) {
    // A takes 44 by Replace (clearing B), then B also takes 44 by Replace (clearing A).
    CurrentVolume().editMask = {0b010, 0, 0, 0};
    LabelImportValues() = {44, 44};
    ASSERT_TRUE(LoadLabelFolder(labelFolder, ApplyMode::Replace));
    // x = 0 and x = 1 end with only B; x = 2 and x = 3 carry no label and stay empty.
    EXPECT_EQ(CurrentVolume().editMask, (std::vector<uint8_t>{0b010, 0b010, 0, 0}));
}

TEST_F(LabelImportTest, SmallStackSpreadsByNearestNeighbourWithFlips) {
    // A 6 x 4 x 5 volume, so one slice holds 24 voxels.
    Install(6, 4, 5, std::vector<float>(120, 0.0f), 0, 1, {}, {"A"});
    // 2 x 2 x 2 stack: label 1 only at (1, 0, 1).
    const std::string folder = Stack("small", 2, 2, 2, [](unsigned x, unsigned y, unsigned z) {
        return x == 1 && y == 0 && z == 1 ? 1 : 0;
    });
    LabelImportValues() = {1};
    ASSERT_TRUE(LoadLabelFolder(folder, ApplyMode::Over));
    // Index z * 24 + y * 6 + x, matching the 6-wide, 4-high slices.
    const auto at = [](int x, int y, int z) { return CurrentVolume().editMask[size_t(z) * 24 + y * 6 + x]; };
    // x >= 3 (5*x/... rounds to 1), y <= 1, z >= 3 (position 0.5 rounds up at z = 2.5).
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(at(x, y, z), x >= 3 && y <= 1 && z >= 2 ? 1 : 0) << x << y << z;
    // The parent folder's info file mirrors the stack in x.
    WriteFile(dir / "volume_info.txt", "flipX=1\n");
    ASSERT_TRUE(LoadLabelFolder(folder, ApplyMode::Over));
    // Mirrored in x, the label covers columns 0..2 instead of 3..5; z = 4 lies in the labelled
    // slices.
    EXPECT_EQ(at(0, 0, 4), 1);
    EXPECT_EQ(at(5, 0, 4), 0);
}

TEST_F(LabelImportTest, ProblemsAreShownAndChangeNothing) {
    CurrentVolume().editMask = {1, 2, 3, 4};
    LabelImportValues() = {44};
    // Replacing the first slice with a 2 x 1 image makes slice sizes disagree.
    WriteGreyPng(labelFolder + "/001.png", {1, 2}, 2, 1);
    EXPECT_FALSE(LoadLabelFolder(labelFolder, ApplyMode::Over));
    ExpectMessage("Label slice size differs at: 001.png", "Load label folder", MessageIcon::Error);
    EXPECT_FALSE(LoadLabelFolder(dir / "nowhere", ApplyMode::Over));
    ExpectMessage("Folder not found or not a directory.", "Load label folder", MessageIcon::Warning);
    // Neither failure changed the mask or marked the document modified.
    EXPECT_EQ(CurrentVolume().editMask, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(volume::CurrentDocument().stateModified);

    // With no volume loaded the label folder is refused.
    volume::ResetVolumeState();
    EXPECT_FALSE(LoadLabelFolder(labelFolder, ApplyMode::Over));
    ExpectMessage("Load image data first.", "Load label folder", MessageIcon::Warning);
}

}  // namespace
