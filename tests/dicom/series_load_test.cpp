// Volume assembly from synthetic series: slice order, rescale, window, spacing, orientation and
// the state left behind by a load.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/state_fixture.h"
#include "dicom/dicom_series.h"
#include "dicom/dicom_volume.h"
#include "dicom_test_support.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace {

// Each test writes its series into a temporary folder of its own.
class LoadDicomSeriesTest : public testing_support::StateFixture {
protected:
    // Writes a series and returns its files in listing order.
    std::vector<std::string> Series(const std::string& options) {
        dicom_test::MakeSeries(dir.path(), options);
        std::vector<dicom::DicomSeries> series;
        EXPECT_TRUE(dicom::ScanDicomFolder(dir.path(), series));
        // Requiring exactly one series catches a stray second one. An empty scan yields no files,
        // so the test fails at assembly instead of indexing past the end.
        EXPECT_EQ(series.size(), 1u);
        return series.empty() ? std::vector<std::string>{} : series[0].files;
    }
    testing_support::TempDir dir;
};

// Slice z of the volume must hold generator slice `source` (rescaled).
void ExpectSlice(const volume::VolumeData& data, int z, int source, float slope, float intercept, bool isSigned) {
    // Samples every fifth row and third column, starting at 0. Each voxel sits at z * width *
    // height + y * width + x and must equal the stored value * slope + intercept.
    for (int y = 0; y < data.height; y += 5)
        for (int x = 0; x < data.width; x += 3) {
            const float expected = float(dicom_test::StoredValue(x, y, source, isSigned)) * slope + intercept;
            ASSERT_EQ(data.voxels[size_t(z) * data.width * data.height + size_t(y) * data.width + x], expected)
                << "z " << z << " x " << x << " y " << y;
        }
}

// The value span handed to installing the volume must be that of every voxel it ends with.
void ExpectSpanOfAllVoxels(const volume::VolumeData& data) {
    // The span must be present and equal the exact lowest and highest voxel, independently of
    // minValue and maxValue, which may come from the window.
    ASSERT_TRUE(data.voxelSpan.has_value());
    ASSERT_FALSE(data.voxels.empty());
    const auto [low, high] = std::minmax_element(data.voxels.begin(), data.voxels.end());
    EXPECT_EQ(data.voxelSpan->lo, *low);
    EXPECT_EQ(data.voxelSpan->hi, *high);
}

TEST_F(LoadDicomSeriesTest, ShuffledFilesComeOutAscendingWithRescaleWindowAndSpacing) {
    // Window centre 40 and width 400 give minValue 40 - 400 = -360 and maxValue 40 + 400 = 440.
    // The column spacing lands in spacingX and the row spacing in spacingY.
    const auto files = Series("--slices 6 --rows 20 --columns 24 --shuffle 7 --slope 1 --intercept -1024 --unsigned "
                              "--window 40 400 --spacing 2.5 --row-spacing 0.7 --column-spacing 0.8");
    volume::VolumeData data;
    std::vector<int32_t> progress;
    // Progress reports 6 as the total and must never go back, ending at 6.
    ASSERT_TRUE(dicom::AssembleDicomVolume(files, data, [&](int32_t done, int32_t total) {
        EXPECT_EQ(total, 6);
        progress.push_back(done);
    }));
    EXPECT_EQ(data.width, 24);
    EXPECT_EQ(data.height, 20);
    EXPECT_EQ(data.depth, 6);
    EXPECT_EQ(data.minValue, -360);
    EXPECT_EQ(data.maxValue, 440);
    EXPECT_EQ(data.rescaleSlope, 1.0f);
    EXPECT_EQ(data.rescaleIntercept, -1024.0f);
    EXPECT_FLOAT_EQ(data.spacingX, 0.8f);
    EXPECT_FLOAT_EQ(data.spacingY, 0.7f);
    EXPECT_FLOAT_EQ(data.spacingZ, 2.5f);
    EXPECT_EQ(data.orientation, 0);
    for (int z = 0; z < 6; ++z) ExpectSlice(data, z, z, 1.0f, -1024.0f, false);
    ExpectSpanOfAllVoxels(data);  // also when the files give the window
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 6);
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
    // Stored 1000 with intercept -1024 is -24: x + 3y + 7z = 1000 at x = 0, y = 0 does not exist
    // in this small series, so check the arithmetic on the pattern's own value.
    EXPECT_EQ(data.voxels[1], float(dicom_test::StoredValue(1, 0, 0, false)) - 1024.0f);
}

TEST_F(LoadDicomSeriesTest, WithoutWindowTheDataRangeIsUsedAndSignedValuesRescale) {
    // The doubled backslash reaches the generator as 2\2, a two-valued slope. Signed stored values
    // start at -1024, so the lowest and highest voxels are scaled, then floored or ceiled into
    // minValue and maxValue.
    const auto files = Series("--slices 3 --rows 64 --columns 64 --slope 2\\\\2 --intercept 0.5");
    volume::VolumeData data;
    ASSERT_TRUE(dicom::AssembleDicomVolume(files, data));
    EXPECT_EQ(data.rescaleSlope, 2.0f) << "a multi-valued slope reads as its first value";
    for (int z = 0; z < 3; ++z) ExpectSlice(data, z, z, 2.0f, 0.5f, true);
    const auto [low, high] = std::minmax_element(data.voxels.begin(), data.voxels.end());
    EXPECT_EQ(data.minValue, int32_t(std::floor(*low)));
    EXPECT_EQ(data.maxValue, int32_t(std::ceil(*high)));
    EXPECT_EQ(data.minValue, -2048 + 0) << "-1024 * 2 + 0.5 floors to -2048";
    ExpectSpanOfAllVoxels(data);
}

TEST_F(LoadDicomSeriesTest, WindowTextsThatAreNotNumbersFallBackToTheDataRange) {
    // With centre text abc the window is ignored. minValue is the lowest stored value, -1024 at
    // (0,0,0), and maxValue is the highest, at (7,7,1): 7 + 21 + 7 - 1024 = -989.
    const auto files = Series("--slices 2 --rows 8 --columns 8 --window abc 400");
    volume::VolumeData data;
    ASSERT_TRUE(dicom::AssembleDicomVolume(files, data));
    EXPECT_EQ(data.minValue, -1024);
    EXPECT_EQ(data.maxValue, int32_t(dicom_test::StoredValue(7, 7, 1, true)));
}

TEST_F(LoadDicomSeriesTest, MissingPositionSortsAsZeroAndEqualPositionsGoByPath) {
    // Positions -5, 0, 5, 10 ...; slice 3 loses its position (sorts at 0 with slice 1, whose
    // position is 0), slice 5 shares slice 4's.
    const auto files = Series("--slices 7 --rows 8 --columns 8 --first-z -5 --spacing 5 --shuffle 11 "
                              "--no-position 3 --duplicate 5");
    volume::VolumeData data;
    ASSERT_TRUE(dicom::AssembleDicomVolume(files, data));
    ASSERT_EQ(data.depth, 7);
    // File names of slices follow the shuffle; recover which slice each sorted slot holds from the
    // voxel pattern and check the order rules against the file names.
    auto sourceOf = [&](int z) { return int((data.voxels[size_t(z) * 64] + 1024) / 7); };
    // With slope 1 and intercept 0, voxel (0,0) of source slice s holds 7s - 1024, so (v + 1024) /
    // 7 recovers s. For example, slice 3 holds -1003, which maps back to 21 / 7 = 3.
    EXPECT_EQ(sourceOf(0), 0);
    EXPECT_TRUE((sourceOf(1) == 1 && sourceOf(2) == 3) || (sourceOf(1) == 3 && sourceOf(2) == 1));
    EXPECT_EQ(sourceOf(3), 2);
    EXPECT_TRUE((sourceOf(4) == 4 && sourceOf(5) == 5) || (sourceOf(4) == 5 && sourceOf(5) == 4));
    EXPECT_EQ(sourceOf(6), 6);
    // Ties are broken by the path: the slot order of tied slices equals their file-name order.
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    // Returns the path, not an index, of the file whose lone slice is that source, so EXPECT_LT
    // below compares paths as strings.
    auto nameIndex = [&](int source) {
        // The generator names slice z after position `names[z]`; the voxels say which slice is where.
        for (const auto& f : sorted) {
            volume::VolumeData one;
            // Loaded alone, each file's voxel 0 is its own slice's first voxel.
            EXPECT_TRUE(dicom::AssembleDicomVolume({f}, one));
            if (int((one.voxels[0] + 1024) / 7) == source) return f;
        }
        return std::string();
    };
    EXPECT_LT(nameIndex(sourceOf(1)), nameIndex(sourceOf(2)));
    EXPECT_LT(nameIndex(sourceOf(4)), nameIndex(sourceOf(5)));
}

TEST_F(LoadDicomSeriesTest, EqualPositionsCompareThePathsAsUtf16CodeUnits) {
    // U+1F600 is a surrogate pair (D83D ...) and sorts before U+FF21 in UTF-16, after it in UTF-8.
    dicom_test::MakeSeries(dir / "a", "--slices 1 --rows 8 --columns 8");
    dicom_test::MakeSeries(dir / "b", "--slices 1 --rows 8 --columns 8 --unsigned");
    // Each file holds one slice at the same position, so only the order of the paths decides.
    const std::string fullwidthA = dir / "\xEF\xBC\xA1.dcm", emoji = dir / "\xF0\x9F\x98\x80.dcm";
    std::filesystem::rename(dir / "a/IM00000.dcm", fullwidthA);
    std::filesystem::rename(dir / "b/IM00000.dcm", emoji);
    volume::VolumeData data;
    ASSERT_TRUE(dicom::AssembleDicomVolume({fullwidthA, emoji}, data));
    ASSERT_EQ(data.depth, 2);
    EXPECT_EQ(data.voxels[0], 0.0f) << "the unsigned file, named U+1F600, comes first";
    // Index 64 is the first voxel of the second 8 x 8 slice.
    EXPECT_EQ(data.voxels[64], -1024.0f);
}

TEST_F(LoadDicomSeriesTest, OneFileSeriesKeepsTheReadersSliceSpacing) {
    // Although the generator is asked for spacing 3, a lone slice does not report it.
    const auto files = Series("--slices 1 --rows 8 --columns 8 --spacing 3");
    volume::VolumeData data;
    ASSERT_TRUE(dicom::AssembleDicomVolume(files, data));
    EXPECT_EQ(data.depth, 1);
    EXPECT_EQ(data.spacingZ, 1.0f) << "the image reader's third spacing for a single CT slice";
}

TEST_F(LoadDicomSeriesTest, OrientationNeedsSixNumbers) {
    const struct {
        const char* orientation;
        int32_t code;
    } cases[] = {{"0\\\\1\\\\0\\\\0\\\\0\\\\-1", 2}, {"1\\\\0\\\\0\\\\0\\\\0\\\\-1", 1}, {"0\\\\1\\\\0\\\\0\\\\0", 0}};
    for (const auto& c : cases) {
        testing_support::TempDir folder;
        dicom_test::MakeSeries(folder.path(), std::string("--slices 1 --rows 8 --columns 8 --orientation ") + c.orientation);
        std::vector<dicom::DicomSeries> series;
        ASSERT_TRUE(dicom::ScanDicomFolder(folder.path(), series));
        volume::VolumeData data;
        ASSERT_TRUE(dicom::AssembleDicomVolume(series[0].files, data));
        EXPECT_EQ(data.orientation, c.code) << c.orientation;
    }
}

TEST_F(LoadDicomSeriesTest, SlopeThatIsNotANumberFailsTheLoad) {
    // A slope that doesn't parse fails the whole load, not just one file, and after
    // LoadDicomSeries fails no volume is loaded.
    const auto files = Series("--slices 2 --rows 8 --columns 8 --slope abc");
    volume::VolumeData data;
    EXPECT_FALSE(dicom::AssembleDicomVolume(files, data));
    EXPECT_FALSE(dicom::LoadDicomSeries(files));
    EXPECT_FALSE(volume::CurrentVolume().IsLoaded());
}

TEST_F(LoadDicomSeriesTest, UnreadableFilesAreDroppedAndAnEmptyOrDeadListFails) {
    auto files = Series("--slices 4 --rows 16 --columns 16");
    // A copy of slice file cut inside its pixel data, and a text file, join the list.
    std::filesystem::create_directories(dir / "bad");
    const std::string cut = dir / "bad/cut.dcm";
    {
        std::ifstream in(files[0], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 100);
    }
    std::ofstream(dir / "bad/text.dcm") << "plain text";
    // Three bad entries go in front: the cut copy, a text file and a path that doesn't exist. All
    // are dropped, and the four good slices still load in order.
    files.insert(files.begin(), {cut, dir / "bad/text.dcm", dir / "bad/missing.dcm"});
    volume::VolumeData data;
    ASSERT_TRUE(dicom::AssembleDicomVolume(files, data));
    EXPECT_EQ(data.depth, 4);
    for (int z = 0; z < 4; ++z) ExpectSlice(data, z, z, 1.0f, 0.0f, true);
    ExpectSpanOfAllVoxels(data);

    // An empty list, or one holding only unreadable files, fails.
    EXPECT_FALSE(dicom::AssembleDicomVolume({}, data));
    EXPECT_FALSE(dicom::AssembleDicomVolume({cut, dir / "bad/text.dcm"}, data));
}

TEST_F(LoadDicomSeriesTest, ColourTakesTheFirstValuesAndOtherSampleTypesGiveZeroSlices) {
    // Three files at z 0, 1, 2: 8-bit RGB (first file, sets the size), 32-bit unsigned, 8-bit grey.
    dicom_test::MakeSeries(dir / "s", "--slices 3 --rows 4 --columns 5 --spacing 1 --first-z 0");
    dicom_test::RunOrFail("/usr/bin/python3 -c \"import pydicom, sys, numpy as np\n"
                          "d = sys.argv[1]\n"
                          "def redo(name, samples, bits, photometric):\n"
                          "    ds = pydicom.dcmread(d + '/' + name)\n"
                          "    ds.SamplesPerPixel = samples; ds.PhotometricInterpretation = photometric\n"
                          "    ds.BitsAllocated = ds.BitsStored = bits; ds.HighBit = bits - 1; ds.PixelRepresentation = 0\n"
                          "    if samples == 3: ds.PlanarConfiguration = 0\n"
                          "    count = 20 * samples\n"
                          "    ds.PixelData = (np.arange(count) * 7 % 251).astype('u%d' % (bits // 8)).tobytes()\n"
                          "    ds.save_as(d + '/' + name)\n"
                          "redo('IM00000.dcm', 3, 8, 'RGB')\n"
                          "redo('IM00001.dcm', 1, 32, 'MONOCHROME2')\n"
                          "redo('IM00002.dcm', 1, 8, 'MONOCHROME2')\" " + dicom_test::Quote(dir / "s"));
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) files.push_back(dir / ("s/IM0000" + std::to_string(i) + ".dcm"));
    volume::VolumeData data;
    ASSERT_TRUE(dicom::AssembleDicomVolume(files, data));
    ASSERT_EQ(data.depth, 3);
    // The RGB file holds 60 bytes, but its slice takes only the first 20, one per pixel of 4 x 5.
    // The largest of them, 19 * 7 = 133, sets maxValue, and the zeros of the 32-bit slice keep
    // minValue at 0.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(data.voxels[size_t(i)], float(i * 7 % 251)) << "colour: the first 20 bytes as they are";
        EXPECT_EQ(data.voxels[size_t(20 + i)], 0.0f) << "32-bit samples leave the slice 0";
        EXPECT_EQ(data.voxels[size_t(40 + i)], float(i * 7 % 251));
    }
    EXPECT_EQ(data.minValue, 0);
    EXPECT_EQ(data.maxValue, 19 * 7);
    ExpectSpanOfAllVoxels(data);
}

// Starts from a loaded, modified document with a group and a save path. The load must clear the
// groups, zero the edit mask for 8 * 8 * 2 = 128 voxels, drop the save path and the modified flag,
// and leave a title without a file name.
TEST_F(LoadDicomSeriesTest, LoadReplacesTheStateAndLeavesNothingModified) {
    const auto files = Series("--slices 2 --rows 8 --columns 8");
    volume::VolumeData previous;
    previous.width = previous.height = previous.depth = 2;
    previous.voxels.assign(8, 1.0f);
    previous.mask.assign(8, 1);
    previous.groups.push_back({"Bone", 0, true});
    ASSERT_TRUE(volume::SetVolume(previous));
    volume::setCurrentSaveFile("/tmp/old.kiv");
    volume::MarkModified();

    ASSERT_TRUE(dicom::LoadDicomSeries(files));
    const auto& current = volume::CurrentVolume();
    EXPECT_EQ(current.width, 8);
    EXPECT_EQ(current.depth, 2);
    EXPECT_TRUE(current.groups.empty());
    EXPECT_EQ(current.editMask, std::vector<uint8_t>(128, 0));
    EXPECT_FALSE(volume::CurrentDocument().stateModified);
    EXPECT_TRUE(volume::CurrentDocument().currentSaveFilePath.empty());
    EXPECT_EQ(volume::MainTitle(volume::CurrentDocument()), "QuorvelAIBridge");
}

}  // namespace
