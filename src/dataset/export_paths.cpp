/*
 * Turns the export dialog's folder texts into folders, defaulting to Saves folders beside the
 * executable, and picks the first free pair of case file names. ChooseCaseFiles resolves and
 * creates both folders before probing candidate names until neither file exists. Any file-system
 * error ends it with a DatasetResult naming the path.
 */
#include "dataset/export_paths.h"

#include <cstdio>
#include <filesystem>
#include <limits>

#include "dataset/file_io.h"
#include "platform/system.h"
#include "volume/document.h"

namespace dataset {
namespace fs = std::filesystem;
namespace {
// An exists error becomes a failure naming the path, so an unreadable location is never taken as
// free.
DatasetResult ProbeExists(const fs::path& path, bool& exists) {
    std::error_code ec;
    exists = fs::exists(path, ec);
    if (!ec) return {};
    return DatasetResult::Failure("Cannot check \"" + path.string() + "\": " + ec.message() + ".");
}
}  // namespace

std::string DefaultImageExportFolder() { return (fs::path(platform::ExecutableDir()) / "Saves" / "Images").string(); }
std::string DefaultLabelExportFolder() { return (fs::path(platform::ExecutableDir()) / "Saves" / "Labels").string(); }

std::string ResolveExportFolder(const std::string& text, const std::string& defaultFolder) {
    if (text.empty()) return defaultFolder;
    std::error_code ec;
    // An error here counts as not a folder, and the text is judged by its shape.
    if (fs::is_directory(text, ec)) return text;
    const fs::path path(text);
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    // The dot needs something after it: "out/scan.nii" resolves to "out" and "scan.nii" to ".",
    // while "out/new" and "name." stay as typed.
    const bool hasExtension = name != "." && name != ".." && dot != std::string::npos && dot + 1 < name.size();
    if (!hasExtension) return text;
    const fs::path parent = path.parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

DatasetResult ChooseCaseFiles(const std::string& imageText, const std::string& labelText, CaseFiles& files) {
    const fs::path imageFolder = ResolveExportFolder(imageText, DefaultImageExportFolder());
    const fs::path labelFolder = ResolveExportFolder(labelText, DefaultLabelExportFolder());
    DatasetResult result = CreateFolders(imageFolder.string());
    if (result.ok) result = CreateFolders(labelFolder.string());
    if (!result.ok) return result;

    std::string prefix = fs::path(volume::CurrentDocument().currentSaveFilePath).stem().string();
    if (prefix.empty()) prefix = "Case";
    // With prefix "Scan", n = 0 tries Scan_0000.nii and Scan.nii, and n = 1 tries
    // Scan_0001_0000.nii and Scan_0001.nii; a name is taken if either file exists, so image and
    // label names stay paired.
    for (int32_t n = 0; n < std::numeric_limits<int32_t>::max(); ++n) {
        char suffix[16] = "";
        if (n > 0) std::snprintf(suffix, sizeof suffix, "_%04d", n);
        const fs::path image = imageFolder / (prefix + suffix + "_0000.nii");
        const fs::path label = labelFolder / (prefix + suffix + ".nii");
        bool imageTaken = false, labelTaken = false;
        result = ProbeExists(image, imageTaken);
        if (result.ok) result = ProbeExists(label, labelTaken);
        if (!result.ok) return result;
        if (!imageTaken && !labelTaken) {
            files = {image.string(), label.string()};
            return {};
        }
    }
    return DatasetResult::Failure("No free case name left in \"" + imageFolder.string() + "\".");
}

}  // namespace dataset
