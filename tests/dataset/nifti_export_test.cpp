/*
 * Tests the NIfTI writers: the 352-byte header for image and label kinds, voxel data with the rows
 * of each slice reversed, label bytes derived from the mask, and the choice of export folder and
 * case file names. At reads a value of type T at a byte offset, so header fields are checked by
 * their NIfTI-1 positions. Written files are read back whole and compared byte by byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "dataset/dataset_state.h"
#include "dataset/export_paths.h"
#include "dataset/nifti_file.h"
#include "dataset_fixture.h"
#include "volume/document.h"
#include "volume/volume_state.h"

using namespace dataset;
using namespace dataset_testing;
namespace fs = std::filesystem;

namespace {

template <typename T>
T At(const std::string& bytes, size_t offset) {
    T value;
    // memcpy reads from any offset without alignment concerns, in host byte order.
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

class NiftiExportTest : public DatasetTest {};

TEST_F(NiftiExportTest, HeaderFieldsOfImageAndLabel) {
    Install(3, 2, 4, std::vector<float>(24, 1.0f), -160, 240, std::vector<uint8_t>(24, 1), {"A"});
    volume::CurrentVolume().spacingX = 0.5f;
    volume::CurrentVolume().spacingY = 0.75f;
    volume::CurrentVolume().spacingZ = 2.0f;
    for (const NiftiKind kind : {NiftiKind::Image, NiftiKind::Label}) {
        const bool image = kind == NiftiKind::Image;
        const auto header = BuildNiftiHeader(volume::CurrentVolume(), kind);
        const std::string h(header.begin(), header.end());
        // NIfTI-1 field positions: sizeof_hdr 348 at 0, dim at 40, datatype at 70 (16 float, 2
        // byte), bitpix at 72, pixdim at 76, vox_offset 352 at 108.
        EXPECT_EQ(At<int32_t>(h, 0), 348);
        // Three dimensions 3 x 2 x 4, with a time size of 1.
        const int16_t dims[8] = {3, 3, 2, 4, 1, 0, 0, 0};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(At<int16_t>(h, 40 + 2 * i), dims[i]);
        EXPECT_EQ(At<int16_t>(h, 70), image ? 16 : 2);
        EXPECT_EQ(At<int16_t>(h, 72), image ? 32 : 8);
        const float pixdim[8] = {0, 0.5f, 0.75f, 2.0f, 0, 0, 0, 0};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(At<float>(h, 76 + 4 * i), pixdim[i]);
        EXPECT_EQ(At<float>(h, 108), 352.0f);
        EXPECT_EQ(At<float>(h, 112), 1.0f);
        EXPECT_EQ(At<float>(h, 116), 0.0f);
        // xyzt_units 2 marks millimetres; cal_max and cal_min at 124 and 128 carry the window only
        // for the image.
        EXPECT_EQ(uint8_t(h[123]), 2);
        EXPECT_EQ(At<float>(h, 124), image ? 240.0f : 0.0f);
        EXPECT_EQ(At<float>(h, 128), image ? -160.0f : 0.0f);
        EXPECT_STREQ(h.data() + 148, image ? "QuorvelAI Bridge NIfTI export" : "QuorvelAI Bridge nnUNet label");
        // qform_code 0 and sform_code 1: orientation comes from the srow rows at 280.
        EXPECT_EQ(At<int16_t>(h, 252), 0);
        EXPECT_EQ(At<int16_t>(h, 254), 1);
        // The x row is negated (-0.5) while y and z use their spacings directly, with zero
        // offsets.
        const float srow[12] = {-0.5f, 0, 0, 1.0f, 0, 0.75f, 0, 0, 0, 0, 2.0f, 0};
        for (int i = 0; i < 12; ++i) EXPECT_EQ(At<float>(h, 280 + 4 * i), srow[i]) << i;
        EXPECT_EQ(h.substr(344, 8), std::string("n+1\0\0\0\0\0", 8));
        // Everything else is zero.
        std::string expectZero = h;
        // Zeroes every field checked above; whatever remains must already be zero.
        for (auto [from, to] : {std::pair{0, 4}, {40, 56}, {70, 74}, {76, 120}, {123, 132}, {148, 178}, {254, 256},
                                {280, 348}})
            std::fill(expectZero.begin() + from, expectZero.begin() + to, '\0');
        EXPECT_EQ(expectZero, std::string(352, '\0'));
    }
}

TEST_F(NiftiExportTest, RowsOfEverySliceAreReversed) {
    Install(2, 2, 1, {1, 2, 3, 4}, 0, 4, {0, 1, 2, 3}, {"A", "B"});
    // Mask bytes 0, 1, 2, 3 give labels 0, 7, 255 (300 clamped) and 255 (B is the higher group).
    GroupExportValues() = {7, 300};
    ASSERT_TRUE(WriteNiftiImage(dir / "img.nii").ok);
    ASSERT_TRUE(WriteNiftiLabel(dir / "lbl.nii").ok);
    const std::string image = ReadFile(dir / "img.nii");
    // 352 header bytes plus four floats of 4 bytes.
    ASSERT_EQ(image.size(), 352u + 16u);
    const float expected[4] = {3, 4, 1, 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(At<float>(image, 352 + 4 * i), expected[i]);
    const std::string label = ReadFile(dir / "lbl.nii");
    ASSERT_EQ(label.size(), 352u + 4u);
    // The bottom row (masks 2 and 3) is written first: FF FF, then 00 07.
    EXPECT_EQ(label.substr(352), std::string("\xFF\xFF\x00\x07", 4));
}

TEST_F(NiftiExportTest, LabelsOfWideRowsMatchTheRuleVoxelByVoxel) {
    // Rows long enough for runs of equal and of mixed mask bytes, and a tail.
    const int32_t w = 21, h = 3;
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    for (int32_t x = 8; x < 16; ++x) mask[size_t(w) + x] = 3;           // a uniform run
    // x * 37 wraps in a byte, giving a different mask byte in nearly every column.
    for (int32_t x = 0; x < w; ++x) mask[size_t(2 * w) + x] = uint8_t(x * 37);  // mixed bytes
    Install(w, h, 1, std::vector<float>(mask.size(), 0.0f), 0, 1, mask, {"A", "B", "C"});
    GroupExportValues() = {4, 9, 300};
    ASSERT_TRUE(WriteNiftiLabel(dir / "wide.nii").ok);
    const std::string label = ReadFile(dir / "wide.nii");
    ASSERT_EQ(label.size(), 352u + mask.size());
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i)
            EXPECT_EQ(uint8_t(label[352 + size_t(j) * w + i]),
                      NiftiLabelOfMaskByte(mask[size_t(h - 1 - j) * w + i], GroupExportValues()))
                << i << "," << j;
}

TEST_F(NiftiExportTest, LargeLabelFilesKeepTheSliceOrder) {
    // 1 MiB slices are converted in batches of a few slices: every slice must land in its place.
    const int32_t w = 1024, h = 1024, d = 9;
    std::vector<uint8_t> mask(size_t(w) * h * d);
    // Slice z sets bit z % 3 on odd rows and leaves even rows zero.
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t(1u << (i / (size_t(w) * h) % 3)) * ((i / w) % 2);
    Install(w, h, d, std::vector<float>(mask.size(), 0.0f), 0, 1, mask, {"A", "B", "C"});
    GroupExportValues() = {10, 20, 30};
    ASSERT_TRUE(WriteNiftiLabel(dir / "large.nii").ok);
    const std::string label = ReadFile(dir / "large.nii");
    ASSERT_EQ(label.size(), 352u + mask.size());
    for (int32_t z = 0; z < d; ++z)
        for (int32_t j : {0, 1, h - 2, h - 1}) {
            // Output row j comes from source row h - 1 - j; odd source rows carry group z % 3,
            // whose value is 10 * (z % 3 + 1).
            const uint8_t expected = ((h - 1 - j) % 2) ? uint8_t(10 * (z % 3 + 1)) : 0;
            EXPECT_EQ(uint8_t(label[352 + (size_t(z) * h + j) * w + 5]), expected) << z << "," << j;
        }
}

TEST_F(NiftiExportTest, LabelFileNeedsASetMaskBit) {
    Install(2, 1, 1, {1, 2}, 0, 2, {0, 0}, {"A"});
    GroupExportValues() = {1};
    // With no mask bit set, the call succeeds but writes no file.
    ASSERT_TRUE(WriteNiftiLabel(dir / "none.nii").ok);
    EXPECT_FALSE(fs::exists(dir / "none.nii"));
    // Set bits of groups that export 0 still give a file, of zeros.
    volume::CurrentVolume().editMask = {1, 1};
    GroupExportValues() = {0};
    // The missing sub folder is created for the label file.
    ASSERT_TRUE(WriteNiftiLabel(dir / "sub/zeros.nii").ok);
    EXPECT_EQ(ReadFile(dir / "sub/zeros.nii").substr(352), std::string(2, '\0'));
    // An empty volume writes neither file.
    volume::ResetVolumeState();
    ASSERT_TRUE(WriteNiftiImage(dir / "empty.nii").ok);
    EXPECT_FALSE(fs::exists(dir / "empty.nii"));
}

TEST_F(NiftiExportTest, UnwritableFileIsReported) {
    Install(1, 1, 1, {1}, 0, 1, {1}, {"A"});
    fs::create_directories(dir / "taken.nii");
    // A folder at the target path makes the write fail, and the message names it.
    const DatasetResult result = WriteNiftiImage(dir / "taken.nii");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("taken.nii"), std::string::npos);
}

TEST_F(NiftiExportTest, CaseWritesBothFilesSideBySideAndTheLabelOnlyAfterTheImage) {
    const int32_t w = 64, h = 48, d = 40;
    std::vector<float> voxels(size_t(w) * h * d);
    std::vector<uint8_t> mask(voxels.size());
    for (size_t i = 0; i < voxels.size(); ++i) voxels[i] = float(i % 977), mask[i] = uint8_t(i % 7 == 0);
    Install(w, h, d, voxels, 0, 977, mask, {"A"});
    GroupExportValues() = {3};
    ASSERT_TRUE(WriteNiftiImage(dir / "alone_0000.nii").ok);
    ASSERT_TRUE(WriteNiftiLabel(dir / "alone.nii").ok);
    // The case writer must produce exactly the bytes of the separate image and label writes.
    ASSERT_TRUE(WriteNiftiCase(dir / "case_0000.nii", dir / "case.nii").ok);
    EXPECT_EQ(ReadFile(dir / "case_0000.nii"), ReadFile(dir / "alone_0000.nii"));
    EXPECT_EQ(ReadFile(dir / "case.nii"), ReadFile(dir / "alone.nii"));

    // The image cannot replace its target: the previous label file stays as it was.
    fs::create_directories(dir / "taken_0000.nii");
    std::ofstream(dir / "taken.nii") << "previous";
    const DatasetResult result = WriteNiftiCase(dir / "taken_0000.nii", dir / "taken.nii");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("taken_0000.nii"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "taken.nii"), "previous");
}

TEST_F(NiftiExportTest, ResolveExportFolderCases) {
    fs::create_directories(dir / "scan.nii");  // an existing folder that looks like a file name
    struct Case {
        std::string text, expected;
    };
    // Empty text gives the default; an existing folder stays; a name with an extension gives its
    // parent; names without an extension, ending in '.', '..' or '/' stay; a bare file name gives
    // ".".
    const Case cases[] = {
        {"", "DEFAULT"},
        {dir / "scan.nii", dir / "scan.nii"},
        {dir / "out/scan.nii", dir / "out"},
        {dir / "out/folder", dir / "out/folder"},
        {dir / "out/archive.", dir / "out/archive."},
        {dir / "out/..", dir / "out/.."},
        {dir / "out/", dir / "out/"},
        {"scan.nii", "."},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveExportFolder(c.text, "DEFAULT"), c.expected) << c.text;
}

TEST_F(NiftiExportTest, CaseNamesCountUpAndFollowTheSessionFile) {
    CaseFiles files;
    ASSERT_TRUE(ChooseCaseFiles(images, labels, files).ok);
    // The first case is Case, with the _0000 channel suffix on the image only.
    EXPECT_EQ(files.imageNiiPath, images + "/Case_0000.nii");
    EXPECT_EQ(files.labelNiiPath, labels + "/Case.nii");
    WriteFile(files.imageNiiPath, "x");
    ASSERT_TRUE(ChooseCaseFiles(images, labels, files).ok);
    // Once Case_0000.nii exists, the next case is numbered _0001.
    EXPECT_EQ(files.imageNiiPath, images + "/Case_0001_0000.nii");
    // A case whose label file alone exists is skipped as a whole.
    WriteFile(labels + "/Case_0001.nii", "x");
    ASSERT_TRUE(ChooseCaseFiles(images, labels, files).ok);
    EXPECT_EQ(files.labelNiiPath, labels + "/Case_0002.nii");

    // With a session file, its stem study1 replaces Case; the images path ending in scan.nii
    // resolves to its parent folder.
    volume::setCurrentSaveFile("/somewhere/study1.kiv");
    ASSERT_TRUE(ChooseCaseFiles(images + "/scan.nii", labels, files).ok);
    EXPECT_EQ(files.imageNiiPath, images + "/study1_0000.nii");
    EXPECT_EQ(files.labelNiiPath, labels + "/study1.nii");
}

TEST_F(NiftiExportTest, FolderThatCannotBeCreatedStopsTheChoice) {
    WriteFile(dir / "blocker", "x");
    CaseFiles files;
    // The labels folder cannot be created under a plain file, and the message names that path.
    const DatasetResult result = ChooseCaseFiles(dir / "Images", dir / "blocker/Labels", files);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("blocker/Labels"), std::string::npos);
}

}  // namespace
