/*
 * Checks the PNG dataset export: how a display window maps onto grey bytes, how slice files are
 * named, and the exporters that write one grey image and one label image per slice into two
 * folders, with an optional volume_info.txt holding size, spacing and window. Each fixture test
 * installs a small volume with Install, sets the per-group export values, runs an exporter and
 * reads the PNGs back to compare bytes. Label pixels carry each group's export value, not its mask
 * number. A failed slice write leaves no info file behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "dataset/dataset_state.h"
#include "dataset/png_export.h"
#include "dataset/volume_info.h"
#include "dataset_fixture.h"
#include "volume/volume_state.h"

using namespace dataset;
using namespace dataset_testing;
namespace fs = std::filesystem;

namespace {

// Runs on the DatasetTest fixture, which supplies the images and labels folder paths, dir and the
// messages log used unqualified below.
class PngExportTest : public DatasetTest {};

// Grey is (value - lo) / (hi - lo) * 255, truncated and clamped to 0..255. For example, with
// window -360..440, the value 440 and anything above give 255, and 0.9 in 0..255 truncates to 0.
// An empty window and NaN both give 0.
TEST(GreyLevel, MapsTheDisplayWindowOntoBytes) {
    struct Case {
        float value;
        int32_t lo, hi;
        uint8_t grey;
    };
    const Case cases[] = {
        {-1000, -360, 440, 0}, {-360, -360, 440, 0}, {440, -360, 440, 255}, {5000, -360, 440, 255},
        {40, -360, 440, 127},  // 400/800*255 = 127.5, truncated
        {0.9f, 0, 255, 0},     {7, 7, 7, 0},   // empty window: black
        {std::nanf(""), 0, 10, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GreyLevel(c.value, c.lo, c.hi), c.grey) << c.value;
}

// Numbers are zero-padded to three digits and simply grow past 999, so a 1001-slice volume ends
// with 1000.png.
TEST(SliceFileName, ThreeDigitsAtLeast) {
    EXPECT_EQ(SliceFileName(0), "000.png");
    EXPECT_EQ(SliceFileName(999), "999.png");
    EXPECT_EQ(SliceFileName(1000), "1000.png");
}

// With window 0..100, slice 0's values 0, 50, 100, -10, 200, 100 become 0, 127, 255, 0, 255, 255,
// and slice 1's 25 and 75 truncate to 63 and 191. Liver voxels come out 0 like the background
// because Liver's export value is 0, while Tumor voxels come out 2.
TEST_F(PngExportTest, CurrentWritesGreyAndLabelSlicesWithTheSameNames) {
    // 3 x 2 x 2; voxels in groups Liver (value 0, not exported) and Tumor (value 2).
    Install(3, 2, 2, {0, 50, 100, -10, 200, 100, 25, 75, 100, 100, 0, 100}, 0, 100,
            {0, 1, 2, 3, 0, 0, 2, 2, 1, 0, 0, 0}, {"Liver", "Tumor"});
    // One export value per group, in group order; the label PNGs store these values.
    GroupExportValues() = {0, 2};
    ASSERT_TRUE(ExportPngSlices(images, labels, false).ok);

    unsigned w = 0, h = 0;
    EXPECT_EQ(ReadGreyPng(images + "/000.png", w, h), (std::vector<uint8_t>{0, 127, 255, 0, 255, 255}));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(ReadGreyPng(labels + "/000.png", w, h), (std::vector<uint8_t>{0, 0, 2, 2, 0, 0}));
    EXPECT_EQ(ReadGreyPng(images + "/001.png", w, h), (std::vector<uint8_t>{63, 191, 255, 255, 0, 255}));
    EXPECT_EQ(ReadGreyPng(labels + "/001.png", w, h), (std::vector<uint8_t>{2, 2, 0, 0, 0, 0}));
    // With the info flag false, no volume_info.txt is written.
    EXPECT_FALSE(fs::exists(images + "/volume_info.txt"));
    // A successful export posts no message of its own.
    EXPECT_TRUE(messages->entries.empty());
}

TEST_F(PngExportTest, ManySlicesAreNumberedPastThreeDigitsAndOtherFilesStay) {
    Install(1, 1, 1001, std::vector<float>(1001, 1.0f), 0, 1);
    // A foreign file in the label folder must survive, so the export writes its slice names
    // without clearing the folder.
    fs::create_directories(labels);
    WriteFile(labels + "/notes.txt", "keep");
    ASSERT_TRUE(ExportPngSlices(images, labels, false).ok);
    for (const char* name : {"000.png", "999.png", "1000.png"}) {
        EXPECT_TRUE(fs::exists(images + "/" + name)) << name;
        EXPECT_TRUE(fs::exists(labels + "/" + name)) << name;
    }
    // Exactly 1001 entries: one PNG per slice and no info file, since the flag is false.
    EXPECT_EQ(std::distance(fs::directory_iterator(images), fs::directory_iterator()), 1001);
    EXPECT_EQ(ReadFile(labels + "/notes.txt"), "keep");
}

TEST_F(PngExportTest, InfoFileOfCurrentExportCopiesSizeAndSpacing) {
    Install(4, 3, 2, std::vector<float>(24, 0.0f), -360, 440);
    volume::CurrentVolume().spacingX = 0.7f;
    volume::CurrentVolume().spacingY = 0.75f;
    volume::CurrentVolume().spacingZ = 2.5f;
    volume::CurrentVolume().orientation = 2;
    volume::CurrentVolume().rescaleSlope = 1.5f;
    volume::CurrentVolume().rescaleIntercept = -1024.0f;
    ASSERT_TRUE(ExportPngSlices(images, labels, true).ok);
    // Every line ends in CRLF. The centre is (lo + hi) / 2 = (-360 + 440) / 2 = 40 and the width
    // is hi - lo = 800. The orig fields equal the size in an export at the volume's own
    // resolution.
    EXPECT_EQ(ReadFile(images + "/volume_info.txt"),
              "formatVersion=2\r\nwidth=4\r\nheight=3\r\ndepth=2\r\norigWidth=4\r\norigHeight=3\r\norigDepth=2\r\n"
              "spacingX=0.7\r\nspacingY=0.75\r\nspacingZ=2.5\r\norientation=2\r\nminValue=-360\r\nmaxValue=440\r\n"
              "windowCenter=40\r\nwindowWidth=800\r\nrescaleSlope=1.5\r\nrescaleIntercept=-1024\r\n"
              "intensityEncoding=minmax_8bit\r\nflipX=0\r\nflipY=0\r\n");
}

// Each 512 x 256 slice is resampled alone to 128 x 128 and the depth stays 3. The x and y spacings
// grow by the shrink factor: 0.5 * 512 / 128 = 2 and 0.5 * 256 / 128 = 1, while z stays 2.5.
TEST_F(PngExportTest, Slices128ScaleEachSliceAndRecordTheOriginalSize) {
    const int32_t w = 512, h = 256, d = 3;
    std::vector<float> voxels(size_t(w) * h * d);
    std::vector<uint8_t> mask(voxels.size(), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            voxels[size_t(y) * w + x] = float(x);  // ramp along x on slice 0
            // The right half of slice 0 belongs to the single group, whose export value is 9.
            mask[size_t(y) * w + x] = x >= 256 ? 1 : 0;
        }
    Install(w, h, d, voxels, 0, 511, mask, {"Right"});
    volume::CurrentVolume().spacingX = 0.5f;
    volume::CurrentVolume().spacingY = 0.5f;
    volume::CurrentVolume().spacingZ = 2.5f;
    GroupExportValues() = {9};
    ASSERT_TRUE(ExportPngSlices128(images, labels, true).ok);

    unsigned pw = 0, ph = 0;
    const auto image = ReadGreyPng(images + "/000.png", pw, ph);
    const auto label = ReadGreyPng(labels + "/000.png", pw, ph);
    ASSERT_EQ(pw, 128u);
    ASSERT_EQ(ph, 128u);
    // Column 64 reads image x = 256 and label x = 258, which is inside the group and gives 9.
    // Column 63's label reads 254, outside the group, and gives 0.
    for (int i : {0, 1, 63, 64, 127}) {
        // Image column i samples x = 4i exactly; the label samples the pixel centre 4i + 2.
        EXPECT_EQ(image[5 * 128 + i], GreyLevel(float(4 * i), 0, 511)) << i;
        EXPECT_EQ(label[5 * 128 + i], 4 * i + 2 >= 256 ? 9 : 0) << i;
    }
    EXPECT_TRUE(fs::exists(images + "/002.png"));
    EXPECT_FALSE(fs::exists(images + "/003.png"));
    const std::string info = ReadFile(images + "/volume_info.txt");
    for (const char* line : {"width=128\r\n", "height=128\r\n", "depth=3\r\n", "origWidth=512\r\n", "origHeight=256\r\n",
                             "origDepth=3\r\n", "spacingX=2\r\n", "spacingY=1\r\n", "spacingZ=2.5\r\n"})
        EXPECT_NE(info.find(line), std::string::npos) << line;
}

// The volume is resampled to 128 cubed and its grey is spread over the voxels' own range 10..80,
// not the installed 0..1000, which the info file still records. Output (127, 127) of slice 0 and
// output (0, 0) of slice 127 hold the two opposite source corners.
TEST_F(PngExportTest, Volume128IsMirroredAndSpreadOverItsOwnRange) {
    // 2 x 2 x 2 with distinct corners: the resampled corners land on them, mirrored in x and y.
    Install(2, 2, 2, {10, 20, 30, 40, 50, 60, 70, 80}, 0, 1000, {1, 0, 0, 0, 0, 0, 0, 1}, {"A"});
    GroupExportValues() = {4};
    ASSERT_TRUE(ExportPngVolume128(images, labels, true).ok);
    unsigned w = 0, h = 0;
    const auto first = ReadGreyPng(images + "/000.png", w, h);
    const auto firstLabel = ReadGreyPng(labels + "/000.png", w, h);
    ASSERT_EQ(first.size(), 128u * 128u);
    EXPECT_EQ(first[127 * 128 + 127], 0);   // source (0,0,0) = 10, the lowest value
    EXPECT_EQ(first[127 * 128 + 0], 36);    // source (1,0,0) = 20: 10/70*255 = 36.4
    EXPECT_EQ(first[0 * 128 + 127], 73);    // source (0,1,0) = 30: 20/70*255 = 72.9
    EXPECT_EQ(firstLabel[127 * 128 + 127], 4);
    EXPECT_EQ(firstLabel[0], 0);
    const auto last = ReadGreyPng(images + "/127.png", w, h);
    EXPECT_EQ(last[0], 255);                // source (1,1,1) = 80, the highest value
    EXPECT_EQ(ReadGreyPng(labels + "/127.png", w, h)[0], 4);
    EXPECT_FALSE(fs::exists(images + "/128.png"));
    const std::string info = ReadFile(images + "/volume_info.txt");
    EXPECT_NE(info.find("width=128\r\nheight=128\r\ndepth=128\r\norigWidth=2\r\n"), std::string::npos);
    EXPECT_NE(info.find("minValue=0\r\nmaxValue=1000\r\n"), std::string::npos);
}

// With lo -1 and hi 0, the centre (-1 + 0) / 2 = -0.5 keeps its fraction instead of being
// truncated to an integer.
TEST_F(PngExportTest, WindowCentreIsWrittenAsAFloat) {
    Install(1, 1, 1, {0}, -1, 0);
    ASSERT_TRUE(ExportPngSlices(images, labels, true).ok);
    const std::string info = ReadFile(images + "/volume_info.txt");
    EXPECT_NE(info.find("windowCenter=-0.5\r\nwindowWidth=1\r\n"), std::string::npos);
}

TEST_F(PngExportTest, FailuresNameTheFileAndStopTheExport) {
    Install(2, 1, 3, {0, 1, 2, 3, 4, 5}, 0, 5);
    // A folder that cannot be created: a file stands where a parent folder should be.
    WriteFile(dir / "blocker", "x");
    // Each exporter must fail to create an image folder below a regular file, and its message must
    // name that path.
    for (auto* exporter : {&ExportPngSlices, &ExportPngSlices128, &ExportPngVolume128}) {
        const DatasetResult result = exporter(dir / "blocker/Images", labels, true);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.message.find("blocker/Images"), std::string::npos) << result.message;
    }
    // A slice file that cannot be written: a folder holds its name.
    fs::create_directories(labels + "/001.png");
    // Label slice 001 fails after slice 000 was written. The export stops there, so image 002 and
    // the info file never appear.
    DatasetResult result = ExportPngSlices(images, labels, true);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find(labels + "/001.png"), std::string::npos) << result.message;
    EXPECT_FALSE(fs::exists(images + "/002.png"));  // stopped at the failure
    EXPECT_FALSE(fs::exists(images + "/volume_info.txt"));
    // An info file that cannot be written.
    fs::remove_all(labels);
    // The slice folders are writable again, so the only write that fails is the info file, which
    // comes after the slices.
    fs::create_directories(images + "/volume_info.txt");
    result = ExportPngSlices(images, labels, true);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("volume_info.txt"), std::string::npos) << result.message;
}

TEST_F(PngExportTest, RefusesWithoutVolumeOrFolderText) {
    // With no volume installed, every exporter refuses with the same text. Once a volume exists,
    // an empty image or label folder text still fails and creates nothing.
    for (auto* exporter : {&ExportPngSlices, &ExportPngSlices128, &ExportPngVolume128})
        EXPECT_EQ(exporter(images, labels, false).message, "Load image data first.");
    Install(1, 1, 1, {0}, 0, 1);
    EXPECT_FALSE(ExportPngSlices("", labels, false).ok);
    EXPECT_FALSE(ExportPngSlices128(images, "", false).ok);
    EXPECT_FALSE(fs::exists(images));
}

TEST_F(PngExportTest, WriteVolumeInfoNeedsAnExistingFolder) {
    Install(1, 1, 1, {0}, 0, 1);
    // WriteVolumeInfo does not create its folder: a missing folder makes it fail and stays
    // missing.
    EXPECT_FALSE(WriteVolumeInfo(dir / "missing", 1, 1, 1, 0, 0, 0).ok);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
