#pragma once
// Scanning a folder tree for DICOM files and grouping them into series.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/progress_sink.h"
#include "volume/volume_types.h"

namespace dicom {

// One series of the scan result. Texts and paths are UTF-8.
struct DicomSeries {
    int32_t seriesNumber = 0;
    std::string modality;         // empty when the files have no Modality
    std::string orientationName;  // "Axial", "Coronal" or "Sagittal"
    int32_t columns = 0;
    int32_t rows = 0;
    uint64_t fileCount = 0;
    std::vector<std::string> files;  // full paths, in folder-listing order
};

// Files whose keys are equal belong to one series. The orientation is the Image Orientation text
// exactly as stored (not parsed), so equal directions written differently make two series.
// Ordered field by field; the texts compare as unsigned bytes, which std::string does.
struct SeriesKey {
    int32_t seriesNumber = 0;
    std::string orientationText;
    std::string modality;
    int32_t columns = 0;
    int32_t rows = 0;
    auto Fields() const { return std::tie(seriesNumber, orientationText, modality, columns, rows); }
    bool operator<(const SeriesKey& other) const { return Fields() < other.Fields(); }
    bool operator==(const SeriesKey& other) const { return Fields() == other.Fields(); }
};

// The slice plane of six direction cosines "r0\r1\r2\c0\c1\c2": the largest component of the
// normal decides; ties, and texts with fewer than six numbers, give Axial.
volume::Orientation ClassifyOrientation(const std::string& orientationText);
volume::Orientation ClassifyOrientation(const double cosines[6]);

// Lists every file below `folder` and groups the readable DICOM files into series, in ascending
// SeriesKey order. progress(i + 1, N) is called once per listed file. True when at least one
// series was found. Files that are not DICOM, are damaged, or lack Series Number, Image
// Orientation, Rows or Columns are skipped without a message.
bool ScanDicomFolder(const std::string& folder, std::vector<DicomSeries>& series,
                     platform::ProgressCallback progress = {});

// The series window's button text, e.g. "#3 CT 512x512 Axial 120".
std::string SeriesLabel(const DicomSeries& series);

}  // namespace dicom
