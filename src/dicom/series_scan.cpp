#include <gdcmScanner.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "dicom/dicom_series.h"
#include "dicom/dicom_tags.h"
#include "dicom/dicom_text.h"
#include "dicom/file_check.h"
#include "dicom/library_output.h"
#include "platform/two_threads.h"

namespace dicom {
namespace {

// Files are scanned in batches so that progress moves while a large tree is read.
constexpr size_t BatchSize = 256;

struct ScannedFile {
    bool grouped = false;  // readable and has every tag the grouping needs
    SeriesKey key;
};

// Every regular file below the folder, in directory order. Folder links are not followed, so a
// link back up the tree cannot make the listing endless; unreadable folders are passed over.
std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;  // a folder that cannot be listed gives an empty listing
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) files.push_back(it->path().string());
    }
    return files;
}

// Reads the grouping tags of files[begin, end) into out[begin, end); false when the scanner fails.
bool ScanRange(const std::vector<std::string>& files, size_t begin, size_t end, std::vector<ScannedFile>& out) {
    gdcm::Directory::FilenamesType intact;
    for (size_t i = begin; i < end; ++i) {
        FileBytes bytes(files[i]);
        if (CheckDicomStructure(bytes, CheckExtent::Header)) intact.push_back(files[i]);
    }
    if (intact.empty()) return true;
    gdcm::Scanner scanner;
    for (const gdcm::Tag& tag : {tags::SeriesNumber, tags::Modality, tags::Rows, tags::Columns, tags::ImageOrientation, tags::ImagePosition})
        scanner.AddTag(tag);
    if (!scanner.Scan(intact)) return false;
    for (size_t i = begin; i < end; ++i) {
        const char* name = files[i].c_str();
        if (!scanner.IsKey(name)) continue;
        const char* seriesNumber = scanner.GetValue(name, tags::SeriesNumber);
        const char* modality = scanner.GetValue(name, tags::Modality);
        const char* orientation = scanner.GetValue(name, tags::ImageOrientation);
        const char* rows = scanner.GetValue(name, tags::Rows);
        const char* columns = scanner.GetValue(name, tags::Columns);
        if (!seriesNumber || !orientation || !rows || !columns) continue;
        out[i].grouped = true;
        out[i].key = {LeadingInt(seriesNumber), orientation, modality ? modality : "", LeadingInt(columns), LeadingInt(rows)};
    }
    return true;
}

// Both halves of a batch are scanned at once. The library may throw (out of memory on a hostile
// header); that fails the scan, never the program.
bool ScanBatch(const std::vector<std::string>& files, size_t begin, size_t end, std::vector<ScannedFile>& out) {
    const size_t middle = begin + (end - begin) / 2;
    bool ok[2] = {false, false};
    const bool finished = platform::RunOnTwoThreads([&](int half) {
        ok[half] = half == 0 ? ScanRange(files, middle, end, out) : ScanRange(files, begin, middle, out);
    });
    return finished && ok[0] && ok[1];
}

}  // namespace

bool ScanDicomFolder(const std::string& folder, std::vector<DicomSeries>& series, platform::ProgressCallback progress) {
    series.clear();
    SilenceDicomLibrary();
    const std::vector<std::string> files = ListFiles(folder);
    const int32_t total = int32_t(std::min<size_t>(files.size(), INT32_MAX));
    std::vector<ScannedFile> scanned(files.size());
    std::map<SeriesKey, std::vector<std::string>> groups;
    for (size_t begin = 0; begin < files.size(); begin += BatchSize) {
        const size_t end = std::min(files.size(), begin + BatchSize);
        if (!ScanBatch(files, begin, end, scanned)) {
            progress = nullptr;
            return false;
        }
        for (size_t i = begin; i < end; ++i) {
            if (progress) progress(int32_t(std::min<size_t>(i + 1, INT32_MAX)), total);
            if (scanned[i].grouped) groups[std::move(scanned[i].key)].push_back(files[i]);
        }
    }
    for (auto& [key, paths] : groups) {
        DicomSeries entry;
        entry.seriesNumber = key.seriesNumber;
        entry.modality = key.modality;
        entry.orientationName = volume::OrientationName(int32_t(ClassifyOrientation(key.orientationText)));
        entry.columns = key.columns;
        entry.rows = key.rows;
        entry.fileCount = paths.size();
        entry.files = std::move(paths);
        series.push_back(std::move(entry));
    }
    progress = nullptr;
    return !series.empty();
}

}  // namespace dicom
