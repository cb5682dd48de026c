// Grouping of a folder tree into series, on synthetic series written by tools/make_ct_series.py.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/state_fixture.h"
#include "dicom/dicom_series.h"
#include "dicom/dicom_volume.h"
#include "dicom_test_support.h"

namespace {

// Maps each series to its dicom::SeriesLabel in the order the scan returned them, so one
// comparison checks labels and order together.
std::vector<std::string> Labels(const std::vector<dicom::DicomSeries>& series) {
    std::vector<std::string> labels;
    for (const auto& s : series) labels.push_back(dicom::SeriesLabel(s));
    return labels;
}

TEST(ScanDicomFolder, GroupsNestedFoldersAndOrdersByKey) {
    testing_support::TempDir dir;
    // Series 4 is split over two nested folders; series 4 also has a coronal acquisition.
    dicom_test::MakeSeries(dir / "a/b", "--series-number 4 --slices 3 --rows 16 --columns 16");
    // --first-z 100 places these two slices away from the three in a/b, yet they join the same
    // series, which is why the axial #4 label counts 5 files.
    dicom_test::MakeSeries(dir / "c", "--series-number 4 --slices 2 --rows 16 --columns 16 --first-z 100");
    dicom_test::MakeSeries(dir / "cor", "--series-number 4 --slices 2 --rows 16 --columns 16 --orientation '1\\0\\0\\0\\0\\-1'");
    // An empty modality leaves its place in the label empty, hence the double space in "#-3
    // 8x16"; the size reads columns by rows.
    dicom_test::MakeSeries(dir / "neg", "--series-number -3 --slices 1 --rows 16 --columns 8 --modality ''");
    dicom_test::MakeSeries(dir / "big", "--series-number 12 --slices 1 --rows 8 --columns 8 --modality MR");
    // This text file and the empty .dcm below are listed and counted for progress, but neither
    // gives a series.
    std::ofstream(dir / "notes.txt") << "not a DICOM file, long enough to look like a header at first glance\n";
    std::ofstream(dir / "a/empty.dcm");

    // Starts with one stale entry; only four labels are expected, so the scan replaces the
    // vector's contents instead of appending.
    std::vector<dicom::DicomSeries> series{dicom::DicomSeries{}};
    std::vector<std::pair<int32_t, int32_t>> calls;
    ASSERT_TRUE(dicom::ScanDicomFolder(dir.path(), series, [&](int32_t done, int32_t total) { calls.push_back({done, total}); }));
    // "1\0\0\0\0\-1" sorts before "1\0\0\0\1\0" byte by byte.
    EXPECT_EQ(Labels(series), (std::vector<std::string>{"#-3  8x16 Axial 1", "#4 CT 16x16 Coronal 2",
                                                         "#4 CT 16x16 Axial 5", "#12 MR 8x8 Axial 1"}));
    // The generated slices (3 + 2 + 2 + 1 + 1) plus the two non-DICOM files make 11 listed files.
    const size_t listed = 3 + 2 + 2 + 1 + 1 + 2;
    ASSERT_EQ(calls.size(), listed) << "one call per listed file, the skipped ones included";
    // Each call carries (done, total), with done running 1..11 in turn and total fixed at 11.
    for (size_t i = 0; i < listed; ++i) EXPECT_EQ(calls[i], (std::pair<int32_t, int32_t>(int32_t(i + 1), int32_t(listed))));
    // series[2] is the axial #4 group; each of its files comes from a/b or c, none from cor.
    for (const auto& file : series[2].files) EXPECT_TRUE(file.find("/a/b/") != std::string::npos || file.find("/c/") != std::string::npos);
}

// The two orientations are equal as numbers but written differently, and they stay apart, so the
// grouping key compares the text.
TEST(ScanDicomFolder, SameNumberWithDifferentlyWrittenOrientationGivesTwoSeries) {
    testing_support::TempDir dir;
    dicom_test::MakeSeries(dir / "x", "--slices 2 --rows 8 --columns 8 --orientation '1\\0\\0\\0\\1\\0'");
    dicom_test::MakeSeries(dir / "y", "--slices 2 --rows 8 --columns 8 --orientation '1.0\\0\\0\\0\\1\\0'");
    std::vector<dicom::DicomSeries> series;
    ASSERT_TRUE(dicom::ScanDicomFolder(dir.path(), series));
    ASSERT_EQ(series.size(), 2u);
    EXPECT_NE(series[0].files.front().find("/y/"), std::string::npos) << "'.' (0x2E) sorts before '\\' (0x5C)";
}

TEST(ScanDicomFolder, FolderWithoutDicomFilesGivesAnEmptyResult) {
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "sub/readme.txt") << "hello";
    std::vector<dicom::DicomSeries> series(2);
    int calls = 0;
    // readme.txt is the one listed file, so the callback runs once; the scan returns false and
    // empties the two entries passed in.
    EXPECT_FALSE(dicom::ScanDicomFolder(dir.path(), series, [&](int32_t, int32_t) { ++calls; }));
    EXPECT_TRUE(series.empty());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(dicom::ScanDicomFolder(dir / "missing", series));
}

TEST(ScanDicomFolder, FolderLinksAreNotFollowedAndSpecialFilesAreNotOpened) {
    testing_support::TempDir dir;
    dicom_test::MakeSeries(dir / "s", "--slices 2 --rows 8 --columns 8");
    // The link points back at the root and would make the walk recurse if followed; fileCount 2
    // shows that only the two slices were taken, not the FIFO or its link.
    std::filesystem::create_directory_symlink(dir.path(), dir / "s/loop");
    ASSERT_EQ(mkfifo((dir / "s/pipe.dcm").c_str(), 0600), 0);  // opening it to read would wait for a writer
    std::filesystem::create_symlink(dir / "s/pipe.dcm", dir / "s/pipe-link.dcm");
    std::vector<dicom::DicomSeries> series;
    ASSERT_TRUE(dicom::ScanDicomFolder(dir.path(), series));
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].fileCount, 2u);
    volume::VolumeData data;
    // Returns false, and reaching this check shows it did not wait for a writer.
    EXPECT_FALSE(dicom::AssembleDicomVolume({dir / "s/pipe.dcm"}, data));
}

}  // namespace
