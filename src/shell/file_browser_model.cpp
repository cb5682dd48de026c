/*
 * Implements the window-free browser model. Switch tables map each purpose to its title, its
 * action-button label, its default-folder index and the file extensions it lists. The model keeps
 * one current folder and rebuilds its folder and file lists from the file system each time
 * navigation moves it. The local and server views each have their own selection, and switching
 * views resets both. Layout turns the lists into a three-column grid shifted by the scroll offset,
 * and wraps the path-bar buttons into rows. Free helpers build the save and rename file names and
 * format transfer progress.
 */
#include "shell/file_browser_model.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/system.h"

namespace fs = std::filesystem;

namespace shell {
namespace {

// Uses the error_code overload, so a missing or unreadable path reads as false instead of
// throwing. An empty path is rejected before the file system is asked.
bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// Without "." and ".." components or a trailing separator, so the path bar shows real folders.
std::string Normalised(const std::string& folder) {
    if (folder.empty()) return folder;
    // lexically_normal turns "/a/./b/../c/" into "/a/c/", and the loop then strips the trailing
    // slash. A lone "/" is kept because the size must exceed 1.
    std::string text = fs::path(folder).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Grid geometry in pixels: three entries per row, rows 42 apart, and 12 between cells and at the
// edges.
constexpr int32_t Columns = 3;
constexpr int32_t RowStep = 42;
constexpr int32_t Margin = 12;

}  // namespace

const char* BrowserTitle(BrowserPurpose purpose) {
    switch (purpose) {
    case BrowserPurpose::DicomFolder: return "Select the folder containing the DICOM files";
    case BrowserPurpose::LoadSession: return "Select a saved file";
    case BrowserPurpose::SaveSession: return "Select the folder where you want to save the file";
    case BrowserPurpose::ManageSessions: return "Select a local file to upload";
    case BrowserPurpose::AiModel:
    case BrowserPurpose::RoutineModel: return "Select an AI model file";
    case BrowserPurpose::ImageFolder: return "Select the image folder (PNG slices)";
    case BrowserPurpose::LabelFolder: return "Select the label folder (PNG slices)";
    }
    // Reached only for a value outside the named purposes, which the int32 base allows by cast;
    // the other two tables fall back the same way.
    return "";
}

const char* ActionButtonLabel(BrowserPurpose purpose) {
    switch (purpose) {
    case BrowserPurpose::DicomFolder: return "Inspect";
    case BrowserPurpose::SaveSession: return "Save";
    case BrowserPurpose::AiModel:
    case BrowserPurpose::RoutineModel: return "Select AI model";
    case BrowserPurpose::ImageFolder:
    case BrowserPurpose::LabelFolder: return "Load";
    case BrowserPurpose::LoadSession:
    case BrowserPurpose::ManageSessions: break;
    }
    return "";
}

int DefaultFolderIndex(BrowserPurpose purpose) {
    switch (purpose) {
    case BrowserPurpose::DicomFolder: return 0;
    case BrowserPurpose::LoadSession:
    case BrowserPurpose::AiModel:
    case BrowserPurpose::RoutineModel: return 1;
    case BrowserPurpose::SaveSession:
    case BrowserPurpose::ManageSessions: return 2;
    case BrowserPurpose::ImageFolder: return 3;
    case BrowserPurpose::LabelFolder: return 4;
    }
    return 0;
}

std::string StartFolder(const std::string& resolvedDefault) {
    return IsDirectory(resolvedDefault) ? resolvedDefault : platform::ExecutableDir();
}

FileBrowserModel::FileBrowserModel(BrowserPurpose purpose, std::string startFolder)
    : purpose_(purpose), currentFolder_(Normalised(startFolder)) {}

// Only the model and session purposes list files. The folder-choosing purposes (DICOM, image,
// label) show folders only, so their file list stays empty.
bool FileBrowserModel::ListsFile(const std::string& name) const {
    const std::string ext = LowerExtension(name);
    switch (purpose_) {
    case BrowserPurpose::AiModel:
    case BrowserPurpose::RoutineModel: return ext == ".onnx";
    case BrowserPurpose::LoadSession:
    case BrowserPurpose::SaveSession:
    case BrowserPurpose::ManageSessions: return ext == ".kiv";
    default: return false;
    }
}

void FileBrowserModel::ListLocal() {
    folders_.clear();
    files_.clear();
    if (currentFolder_.empty()) currentFolder_ = "/";
    std::error_code ec;
    // ec ends the loop at the first error, whether in opening the folder or in advancing. Entries
    // read before an advance error stay listed. An entry whose type cannot be read goes into
    // neither list, because both checks return false on error.
    for (fs::directory_iterator it(currentFolder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        const std::string name = it->path().filename().string();
        if (it->is_directory(typeError)) folders_.push_back(name);
        else if (it->is_regular_file(typeError) && ListsFile(name)) files_.push_back(name);
    }
}

void FileBrowserModel::GoRoot() {
    currentFolder_ = "/";
    scrollOffset_ = 0;
    ListLocal();
}

std::vector<std::string> FileBrowserModel::PathComponents() const {
    std::vector<std::string> parts;
    // relative_path drops the root, so "/home/user" gives {"home", "user"}. The empty check skips
    // the empty element that a trailing separator produces.
    for (const auto& part : fs::path(currentFolder_).relative_path())
        if (!part.empty()) parts.push_back(part.string());
    return parts;
}

void FileBrowserModel::GoComponent(int k) {
    const auto parts = PathComponents();
    // k counts path-bar buttons, and 0 is "Root", so it is rejected here. With components {"home",
    // "user", "scans"}, k = 2 rebuilds "/home/user" by joining onto "/".
    if (k < 1 || k > int(parts.size())) return;
    fs::path folder = "/";
    for (int i = 0; i < k; ++i) folder /= parts[size_t(i)];
    currentFolder_ = folder.string();
    scrollOffset_ = 0;
    ListLocal();
}

void FileBrowserModel::OpenFolder(int index) {
    if (index < 0 || index >= int(folders_.size())) return;
    const std::string next = (fs::path(currentFolder_) / folders_[size_t(index)]).lexically_normal().string();
    // Checked again because the folder may have gone since it was listed. The joined path is
    // normalised so the path bar shows no "." or ".." components.
    if (!IsDirectory(next)) return;
    currentFolder_ = next;
    scrollOffset_ = 0;
    ListLocal();
}

// Writes only the selection of the view that is showing. The index is not range-checked here;
// SelectedName checks it on read.
void FileBrowserModel::Select(int32_t index) {
    (serverView_ ? serverSelection_ : localSelection_) = index;
}

std::string FileBrowserModel::SelectedName() const {
    const int32_t s = selection();
    return s >= 0 && s < int32_t(files_.size()) ? files_[size_t(s)] : std::string();
}

void FileBrowserModel::ShowLocalView() {
    serverView_ = false;
    localSelection_ = serverSelection_ = -1;
    ListLocal();
}

void FileBrowserModel::ShowServerView(const std::vector<std::string>& serverNames) {
    serverView_ = true;
    localSelection_ = serverSelection_ = -1;
    folders_.clear();
    files_.clear();
    // The extension test is case-insensitive, and names that fail it are dropped, so indices into
    // files_ can differ from indices into serverNames.
    for (const auto& name : serverNames)
        if (LowerExtension(name) == ".kiv") files_.push_back(name);
    scrollOffset_ = 0;
}

std::string FileBrowserModel::BaseFolder() const {
    return IsDirectory(currentFolder_) ? currentFolder_ : platform::ExecutableDir();
}

std::string FileBrowserModel::PathInCurrent(const std::string& name) const {
    return (fs::path(currentFolder_) / name).string();
}

std::vector<GridEntry> FileBrowserModel::LayoutGrid(int32_t areaWidth) const {
    // Cell width is the area minus 48, split three ways, and at least 20. For example, with
    // areaWidth 648, w = 200, and the fifth entry (k = 4) goes to column 1, x = 212 + 12 = 224.
    const int32_t w = std::max(20, (areaWidth - 48) / Columns);
    std::vector<GridEntry> entries;
    auto place = [&](const std::vector<std::string>& names, bool folder, int32_t firstRow) {
        for (size_t k = 0; k < names.size(); ++k) {
            const int32_t row = firstRow + int32_t(k) / Columns;
            entries.push_back({names[k], folder,
                               {int32_t(k % Columns) * (w + Margin) + Margin, row * RowStep + Margin - scrollOffset_, w, 30}});
        }
    };
    place(folders_, true, 0);
    // Files start on the row after the last folder row. Four folders take rows 0 and 1, so the
    // files begin on row 2.
    place(files_, false, (int32_t(folders_.size()) + Columns - 1) / Columns);
    return entries;
}

int32_t FileBrowserModel::GridContentHeight() const {
    // Folders and files each round up to whole rows separately, as LayoutGrid places them. Four
    // folders and two files give 2 + 1 = 3 rows, 3 * 42 + 12 = 138.
    const int32_t rows = (int32_t(folders_.size()) + Columns - 1) / Columns + (int32_t(files_.size()) + Columns - 1) / Columns;
    return rows * RowStep + Margin;
}

void FileBrowserModel::ScrollTo(int32_t offset, int32_t areaHeight) {
    // When the content is shorter than the area, the upper bound is 0, so the offset is pinned at
    // the top.
    scrollOffset_ = std::clamp(offset, 0, std::max(0, GridContentHeight() - areaHeight));
}

PathBarLayout FileBrowserModel::LayoutPathBar(int32_t barWidth, int32_t clientHeight) const {
    PathBarLayout bar;
    if (serverView_) {
        bar.buttons.push_back({"Server Saves", {(barWidth - 140) / 2, 10, 140, 25}});
        return bar;
    }
    std::vector<std::string> labels = {"Root"};
    for (const auto& part : PathComponents()) labels.push_back(part);
    int32_t x = 10, y = 8, rows = 1;
    for (const auto& label : labels) {
        // The width estimate is 9 px per character plus 20, and at least 60. The x > 10 test means
        // the first button of a row never wraps, so an overlong label is still placed.
        const int32_t w = std::max(60, 9 * int32_t(label.size()) + 20);
        if (x > 10 && x + w > barWidth - 20) {
            x = 10;
            y += 28;
            ++rows;
        }
        bar.buttons.push_back({label, {x, y, w, 25}});
        x += w + 6;
    }
    // The height grows 28 per row plus 10. It is capped so 50 px of client height remain, but it
    // never drops below 40.
    bar.height = std::min(rows * 28 + 10, std::max(40, clientHeight - 50));
    return bar;
}

std::string LowerExtension(const std::string& name) {
    // filename() comes first so a dot in a folder name is not taken as an extension:
    // "a.b/Scan.KIV" gives ".kiv". tolower goes through unsigned char to avoid negative char
    // values.
    std::string ext = fs::path(name).filename().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::string SaveFileName(const std::string& typed) { return typed + ".kiv"; }

std::string RenamedFileName(const std::string& typed) {
    // The search is case-sensitive and matches anywhere, so "old.kiv.bak" stays unchanged while
    // "Scan.KIV" becomes "Scan.KIV.kiv".
    return typed.find(".kiv") == std::string::npos ? typed + ".kiv" : typed;
}

std::string NameWithoutExtension(const std::string& name) { return fs::path(name).stem().string(); }

// A zero total gives 0 instead of dividing by zero. The percentage is truncated: 1023 of 2048
// gives 49.
int TransferPercent(uint64_t done, uint64_t total) { return total == 0 ? 0 : int(done * 100 / total); }

std::string TransferProgressText(uint64_t done, uint64_t total) {
    char text[128];
    // Kilobytes come from integer division, so 1023 bytes show as 0 KB.
    std::snprintf(text, sizeof text, "%d%%  (%" PRIu64 " / %" PRIu64 " KB)", TransferPercent(done, total), done / 1024,
                  total / 1024);
    return text;
}

}  // namespace shell
