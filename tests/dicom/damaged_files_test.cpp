// Damaged and unusual files never bring the program down: the library would stop the process on
// files cut inside their elements, so every cut of a real file is scanned and loaded here.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/shared_testdata.h"
#include "common/state_fixture.h"
#include "dicom/dicom_series.h"
#include "dicom/dicom_volume.h"
#include "dicom/file_check.h"
#include "dicom_test_support.h"

namespace {

// Reads the whole file as bytes; a missing file gives an empty string, which the cut test asserts
// against.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string OddFile(const std::string& name) { return dicom_test::RealDataRoot() + "/pydicom_debian_odd/" + name; }

// The results are ignored: the test passes as long as the folder scan and each single-file load
// return at all.
TEST(DamagedFiles, OddSetScansAndEveryOddFileLoadsOrFailsCleanly) {
    SKIP_WITHOUT_SHARED_TESTDATA();
    std::vector<dicom::DicomSeries> series;
    ASSERT_TRUE(dicom::ScanDicomFolder(dicom_test::RealDataRoot() + "/pydicom_debian_odd", series));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dicom_test::RealDataRoot() + "/pydicom_debian_odd")) {
        if (!entry.is_regular_file()) continue;
        volume::VolumeData data;
        dicom::AssembleDicomVolume({entry.path().string()}, data);
    }
}

// header is the result expected when checking only the header part, and whole is the result when
// checking the entire file. A truncated file can pass the header check yet fail the whole-file
// check.
TEST(DamagedFiles, StructureCheckRefusesCutFilesAndAcceptsWholeOnes) {
    SKIP_WITHOUT_SHARED_TESTDATA();
    const struct {
        const char* name;
        bool header, whole;
    } cases[] = {
        {"CT_small.dcm", true, true},        {"ExplVR_BigEnd.dcm", true, true}, {"JPEG2000.dcm", true, true},
        {"MR_truncated.dcm", true, false},  // pixel data cut short
        {"rtplan_truncated.dcm", false, false},
        {"image_dfl.dcm", false, false},    // deflated: cannot be checked
        {"dicomdirtests/DICOMDIR-nooffset", false, false},
    };
    for (const auto& c : cases) {
        dicom::FileBytes header(OddFile(c.name)), whole(OddFile(c.name));
        EXPECT_EQ(dicom::CheckDicomStructure(header, dicom::CheckExtent::Header), c.header) << c.name;
        EXPECT_EQ(dicom::CheckDicomStructure(whole, dicom::CheckExtent::WholeFile), c.whole) << c.name;
    }
}

TEST(DamagedFiles, TruncatedPixelDataIsNotLoadedAsAnImage) {
    SKIP_WITHOUT_SHARED_TESTDATA();
    volume::VolumeData data;
    EXPECT_FALSE(dicom::AssembleDicomVolume({OddFile("MR_truncated.dcm")}, data));
}

// Only the declared Rows and Columns change. The 8 x 8 source file still loads, so each refusal
// comes from sizes that exceed the stored bytes.
TEST(DamagedFiles, HeadersPromisingMorePixelsThanStoredAreNotImages) {
    testing_support::TempDir dir;
    dicom_test::MakeSeries(dir / "s", "--slices 1 --rows 8 --columns 8");
    const std::string source = dir / "s/IM00000.dcm";
    // Same 128 stored bytes, larger declared sizes: the reader would hand out an undefined tail
    // (16x16) or ask for gigabytes (40000x40000, 65535x65535).
    dicom_test::RunOrFail("/usr/bin/python3 -c \"import pydicom, sys\n"
                          "ds = pydicom.dcmread(sys.argv[1])\n"
                          "for n in (16, 40000, 65535):\n"
                          "    ds.Rows = ds.Columns = n\n"
                          "    ds.save_as(sys.argv[2] + '/%d.dcm' % n)\" " +
                          dicom_test::Quote(source) + " " + dicom_test::Quote(dir.path()));
    for (const char* name : {"16.dcm", "40000.dcm", "65535.dcm"}) {
        volume::VolumeData data;
        EXPECT_FALSE(dicom::AssembleDicomVolume({dir / name}, data)) << name;
    }
    volume::VolumeData data;
    EXPECT_TRUE(dicom::AssembleDicomVolume({source}, data));
}

TEST(DamagedFiles, EveryCutOfRealFilesIsScannedAndLoadedWithoutCrashing) {
    SKIP_WITHOUT_SHARED_TESTDATA();
    testing_support::TempDir dir;
    const std::string cutPath = dir / "cut/file.dcm";
    std::filesystem::create_directories(dir / "cut");
    for (const char* name : {"CT_small.dcm", "JPEG2000.dcm", "ExplVR_BigEnd.dcm", "MR_small_RLE.dcm", "dicomdirtests/DICOMDIR"}) {
        const std::string bytes = ReadAll(OddFile(name));
        ASSERT_FALSE(bytes.empty()) << name;
        // Every length from 0 to 2047 bytes is tried, then every 61st byte after that, which keeps
        // large files to a few hundred cuts.
        for (size_t length = 0; length < bytes.size(); length += length < 2048 ? 1 : 61) {
            // Truncating stops a shorter cut from keeping the tail of the previous, longer one.
            std::ofstream(cutPath, std::ios::binary | std::ios::trunc) << bytes.substr(0, length);
            std::vector<dicom::DicomSeries> series;
            // The folder holds only the cut file, so scanning and assembling both see the same
            // bytes.
            dicom::ScanDicomFolder(dir / "cut", series);
            volume::VolumeData data;
            dicom::AssembleDicomVolume({cutPath}, data);
        }
    }
}

}  // namespace
