/*
 * Checks an existing dataset.json against the labels the current volume would export, and writes a
 * fresh one. Voxel counts come from the edit mask through the NIfTI label table, and
 * GroupLabelEntries supplies the name/value pairs for both the check and the writer. The check
 * isolates the "labels" object by brace matching and reads it with ScanLabelPairs. The writer
 * lists the labelled cases of the image folder and replaces the file with DatasetJsonText's
 * output.
 */
#include "dataset/dataset_json.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>

#include "dataset/dataset_state.h"
#include "dataset/file_io.h"
#include "volume/volume_state.h"

namespace dataset {
namespace fs = std::filesystem;
namespace {

// Counts voxels per exported NIfTI label: a count per raw mask byte is added to the label the
// table gives that byte, so bytes sharing a label share a bin. With values {3,0,7}, byte 0x05
// (bits 0 and 2) lands in bin 7, the value of its highest set bit.
std::array<uint64_t, 256> LabelHistogram() {
    const volume::Volume& v = volume::CurrentVolume();
    std::array<uint64_t, 256> byMask{};
    for (uint8_t m : v.editMask) ++byMask[m];
    const LabelTable labels = NiftiLabelTable(GroupExportValues());
    std::array<uint64_t, 256> histogram{};
    for (int m = 0; m < 256; ++m) histogram[labels[m]] += byMask[m];
    return histogram;
}

// The text between the braces of the object that follows "labels"; false when there is none.
bool FindLabelsObject(const std::string& json, std::string& inner) {
    // The first occurrence of the key anywhere in the text is used; 8 is the length of the quoted
    // key, so the brace search starts right after it.
    const size_t key = json.find("\"labels\"");
    if (key == std::string::npos) return false;
    const size_t open = json.find('{', key + 8);
    if (open == std::string::npos) return false;
    // Depth counts every brace from the opening one on: in {"a":{"b":1}} it runs 1, 2, 1, 0, and
    // the last brace is the match. An unbalanced tail returns false.
    int depth = 0;
    for (size_t i = open; i < json.size(); ++i) {
        if (json[i] == '{') ++depth;
        else if (json[i] == '}' && --depth == 0) {
            inner = json.substr(open + 1, i - open - 1);
            return true;
        }
    }
    return false;
}

struct CaseEntry {
    std::string name;       // UTF-8, without "_0000.nii"
    std::string imageFile;  // the image file's own name, whatever the case of its extension
};

// Cases of the image folder whose label file exists, sorted by name.
DatasetResult ListCases(const fs::path& imageFolder, const fs::path& labelFolder, std::vector<CaseEntry>& cases) {
    std::error_code ec;
    fs::directory_iterator it(imageFolder, ec);
    // An error opening or advancing the iterator ends the loop and is reported after it; an entry
    // whose type cannot be read is only skipped.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const fs::path& file = it->path();
        std::string extension = file.extension().string();
        // Lower-casing lets "Liver_0000.NII" count; "scan.nii.gz" has extension ".gz" and is
        // skipped.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        const std::string stem = file.stem().string();
        // "Liver_0000.nii" gives the case name "Liver", whose label must be "Liver.nii" in the
        // label folder.
        if (extension != ".nii" || stem.size() < 5 || stem.compare(stem.size() - 5, 5, "_0000") != 0) continue;
        const std::string name = stem.substr(0, stem.size() - 5);
        std::error_code labelError;
        // Only a failed existence check aborts; an image without its label is left out.
        const bool labelled = fs::exists(labelFolder / (name + ".nii"), labelError);
        if (labelError)
            return DatasetResult::Failure("Cannot check \"" + (labelFolder / (name + ".nii")).string() +
                                          "\": " + labelError.message() + ".");
        if (labelled) cases.push_back({name, file.filename().string()});
    }
    if (ec) return DatasetResult::Failure("Cannot list \"" + imageFolder.string() + "\": " + ec.message() + ".");
    std::sort(cases.begin(), cases.end(), [](const CaseEntry& a, const CaseEntry& b) { return a.name < b.name; });
    return {};
}

}  // namespace

// Groups and values are walked in step up to the shorter list; a value below 1 means not exported.
// An unnamed group at index 2 is listed as "group_3".
std::vector<GroupLabelEntry> GroupLabelEntries() {
    const auto& groups = volume::CurrentVolume().groups;
    const auto& values = GroupExportValues();
    std::vector<GroupLabelEntry> entries;
    for (size_t i = 0; i < groups.size() && i < values.size(); ++i) {
        if (values[i] < 1) continue;
        entries.push_back({groups[i].name.empty() ? "group_" + std::to_string(i + 1) : groups[i].name, values[i]});
    }
    return entries;
}

// Finds a quoted key, the next ':' after it and digits after any whitespace. When no digit
// follows, as with "-1", scanning resumes just after the key's closing quote.
std::map<std::string, int32_t> ScanLabelPairs(std::string_view text) {
    std::map<std::string, int32_t> pairs;
    size_t pos = 0;
    while (true) {
        const size_t open = text.find('"', pos);
        if (open == std::string_view::npos) break;
        const size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos) break;
        const size_t colon = text.find(':', close + 1);
        if (colon == std::string_view::npos) break;
        size_t digits = colon + 1;
        while (digits < text.size() && (text[digits] == ' ' || text[digits] == '\t' || text[digits] == '\r' ||
                                        text[digits] == '\n'))
            ++digits;
        const size_t first = digits;
        int64_t number = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            // Accumulation stops once the number passes the 32-bit maximum, so no digit run can
            // overflow the int64: "2147483648" ends one above the maximum and is dropped below,
            // "2147483647" is kept.
            if (number <= std::numeric_limits<int32_t>::max()) number = number * 10 + (text[digits] - '0');
            ++digits;
        }
        if (digits == first) {
            pos = close + 1;
            continue;
        }
        if (number <= std::numeric_limits<int32_t>::max())
            pairs[std::string(text.substr(open + 1, close - open - 1))] = int32_t(number);
        pos = digits;
    }
    return pairs;
}

std::string CheckDatasetJson(const std::string& imageNiiPath) {
    const volume::Volume& v = volume::CurrentVolume();
    std::string report;
    const auto histogram = LabelHistogram();
    // Foreground is any label 1 to 255. The warning also needs background voxels, so an empty mask
    // gets only the empty-volume warning below.
    const bool anyForeground = std::any_of(histogram.begin() + 1, histogram.end(), [](uint64_t n) { return n > 0; });
    if (!anyForeground && histogram[0] > 0)
        report += "Warning: No foreground label voxels (value>0) to export. Only background, or mask is empty.\n";
    if (v.editMask.empty() || v.width < 1 || v.height < 1 || v.depth < 1)
        report += "Warning: Volume or editMask is empty; cannot build label NIfTI.\n";

    const fs::path jsonPath = fs::path(imageNiiPath).parent_path() / DatasetJsonFileName;
    std::error_code ec;
    // A missing file is only a note; an error from the existence check falls through to the read
    // warning.
    if (!fs::exists(jsonPath, ec) && !ec)
        return report + "Note: dataset.json not found in the image folder. A new file will be written after export.\n";
    std::vector<uint8_t> bytes;
    if (ec || !ReadWholeFile(jsonPath.string(), bytes) || bytes.empty())
        return report + "Warning: Cannot read dataset.json.\n";
    const std::string json(bytes.begin(), bytes.end());

    std::string inner;
    std::map<std::string, int32_t> existing;
    if (FindLabelsObject(json, inner)) existing = ScanLabelPairs(inner);
    // An empty map covers both a missing labels object and one without numeric pairs.
    if (existing.empty()) return report + "Warning: Failed to parse \"labels\" in dataset.json.\n";

    const std::vector<GroupLabelEntry> entries = GroupLabelEntries();
    // When two groups share a value, the later name replaces the earlier after the warning, so the
    // comparisons below use the last such group.
    std::map<int32_t, std::string> uiNames;
    for (const GroupLabelEntry& e : entries) {
        auto found = uiNames.find(e.value);
        if (found != uiNames.end()) {
            report += "Warning: Export value " + std::to_string(e.value) + " is assigned to more than one mask group (" +
                      found->second + " vs " + e.name + ").\n";
            found->second = e.name;
        } else {
            uiNames.emplace(e.value, e.name);
        }
    }

    std::set<int32_t> existingValues;
    for (const auto& [name, value] : existing) {
        existingValues.insert(value);
        // Value 0 and the key "background" count as present but are not compared with groups.
        if (value == 0 || name == "background") continue;
        const std::string number = std::to_string(value);
        const auto ui = uiNames.find(value);
        if (ui == uiNames.end()) {
            report += "Warning: dataset.json has label \"" + name + "\"=" + number +
                      ", but no mask group in the UI exports with that value.\n";
            continue;
        }
        if (ui->second != name)
            report += "Warning: Label value " + number + " ??name in dataset.json \"" + name +
                      "\" does not match UI group name \"" + ui->second + "\".\n";
        // Only values up to 255 can index the histogram; larger ones skip the voxel check.
        if (value <= 255 && histogram[value] == 0)
            report += "Warning: No voxels with label value " + number + " (\"" + name + "\") in this volume.\n";
    }
    for (const GroupLabelEntry& e : entries)
        if (!existingValues.count(e.value))
            report += "Warning: UI exports \"" + e.name + "\"=" + std::to_string(e.value) +
                      ", but that value is missing from existing dataset.json labels.\n";
    return report;
}

// Bytes 0x80 and above pass through unchanged, so UTF-8 names are kept as they are.
std::string JsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string DatasetJsonText(const std::vector<GroupLabelEntry>& labels, const std::vector<TrainingEntry>& training) {
    std::ostringstream json;
    json << "{\n"
         << "  \"name\": \"QuorvelAIBridge\",\n"
         << "  \"description\": \"Exported from QuorvelAI Bridge\",\n"
         << "  \"channel_names\": {\n"
         << "    \"0\": \"CT\"\n"
         << "  },\n"
         << "  \"labels\": {\n"
         << "    \"background\": 0";
    // A repeated value is dropped, so the first group with that value names it; background 0 is
    // written separately and is not in this set.
    std::set<int32_t> written;
    for (const GroupLabelEntry& e : labels)
        if (written.insert(e.value).second) json << ",\n    \"" << JsonEscape(e.name) << "\": " << e.value;
    json << "\n  },\n"
         << "  \"numTraining\": " << training.size() << ",\n"
         << "  \"file_ending\": \".nii\",\n"
         << "  \"training\": [\n";
    for (size_t i = 0; i < training.size(); ++i)
        json << "    {\"image\": \"" << JsonEscape(training[i].image) << "\", \"label\": \""
             << JsonEscape(training[i].label) << "\"}" << (i + 1 < training.size() ? "," : "") << "\n";
    json << "  ]\n}\n";

    std::string text;
    for (const char c : json.str()) {  // text file of the original platform: CR LF line ends
        // JsonEscape has turned newlines inside names into \n, so only layout line ends get a CR.
        if (c == '\n') text += '\r';
        text += c;
    }
    return text;
}

// The training list is rebuilt from both folders on each call, and the labels from the current
// groups; image entries keep the file's own name, label entries are the case name plus ".nii".
DatasetResult WriteDatasetJson(const std::string& imageNiiPath, const std::string& labelNiiPath) {
    const fs::path imageFolder = fs::path(imageNiiPath).parent_path();
    const fs::path labelFolder = fs::path(labelNiiPath).parent_path();
    std::vector<CaseEntry> cases;
    DatasetResult listed = ListCases(imageFolder, labelFolder, cases);
    // A listing failure returns before writing, leaving any existing dataset.json as it was.
    if (!listed.ok) return listed;
    std::vector<TrainingEntry> training;
    for (const CaseEntry& c : cases) training.push_back({"./" + c.imageFile, "./" + c.name + ".nii"});
    const std::string text = DatasetJsonText(GroupLabelEntries(), training);
    return WriteWholeFile((imageFolder / DatasetJsonFileName).string(), text.data(), text.size());
}

}  // namespace dataset
