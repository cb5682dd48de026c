/*
 * Writes and reads volume_info.txt as key=value lines. WriteVolumeInfo takes the geometry from its
 * arguments and the intensity settings from the current volume, scaling the spacing to the
 * exported grid. ReadInfoEntries splits such a file into trimmed pairs, and ReadVolumeInfo picks
 * out the keys it knows, marking each group present. Numbers are written with std::to_chars, which
 * ignores the locale.
 */
#include "dataset/volume_info.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "dataset/file_io.h"
#include "platform/number_text.h"
#include "volume/volume_state.h"

namespace dataset {
namespace {

// Text that is all blanks gives ""; "  a b \r" gives "a b". This also strips the '\r' of CRLF
// lines.
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Spacing of the exported grid: the source spacing stretched by how much the axis shrank.
float ScaledSpacing(float spacing, int32_t orig, int32_t size) {
    // Example: spacing 0.5 with orig 512 and size 128 gives 0.5*512/128 = 2.0; equal sizes, or a
    // size below 1, keep the spacing.
    if (orig >= 1 && size >= 1 && orig != size) return spacing * float(orig) / float(size);
    return spacing;
}

}  // namespace

std::string FormatFloat6(float value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
    return std::string(text, end);
}

bool LeadingFloat(const std::string& text, float& value) { return platform::ParseLeadingNumber(text, value); }
bool LeadingInt(const std::string& text, int32_t& value) { return platform::ParseLeadingNumber(text, value); }

DatasetResult WriteVolumeInfo(const std::string& folder, int32_t width, int32_t height, int32_t depth,
                              int32_t origWidth, int32_t origHeight, int32_t origDepth) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return DatasetResult::Failure("Cannot write " + std::string(VolumeInfoFileName) + ": \"" + folder +
                                      "\" is not a folder.");
    const volume::Volume& v = volume::CurrentVolume();
    // A size below 1 means "not resampled", so it takes the exported size and ScaledSpacing leaves
    // that axis's spacing as it is.
    if (origWidth < 1) origWidth = width;
    if (origHeight < 1) origHeight = height;
    if (origDepth < 1) origDepth = depth;
    // Computed in 64 bits so the sum and difference of two int32 values cannot overflow; min -1024
    // and max 3071 give center 1023.5 and width 4095.
    const int64_t windowSum = int64_t(v.minValue) + v.maxValue;
    const int64_t windowWidth = int64_t(v.maxValue) - v.minValue;

    std::string text;
    // Each entry ends with CRLF; the reader splits on '\n' and trims the '\r'.
    const auto line = [&text](const char* key, const std::string& value) {
        text += key;
        text += '=';
        text += value;
        text += "\r\n";
    };
    line("formatVersion", "2");
    line("width", std::to_string(width));
    line("height", std::to_string(height));
    line("depth", std::to_string(depth));
    line("origWidth", std::to_string(origWidth));
    line("origHeight", std::to_string(origHeight));
    line("origDepth", std::to_string(origDepth));
    line("spacingX", FormatFloat6(ScaledSpacing(v.spacingX, origWidth, width)));
    line("spacingY", FormatFloat6(ScaledSpacing(v.spacingY, origHeight, height)));
    line("spacingZ", FormatFloat6(ScaledSpacing(v.spacingZ, origDepth, depth)));
    line("orientation", std::to_string(v.orientation));
    line("minValue", std::to_string(v.minValue));
    line("maxValue", std::to_string(v.maxValue));
    line("windowCenter", FormatFloat6(float(windowSum) * 0.5f));
    line("windowWidth", std::to_string(windowWidth));
    line("rescaleSlope", FormatFloat6(v.rescaleSlope));
    line("rescaleIntercept", FormatFloat6(v.rescaleIntercept));
    line("intensityEncoding", "minmax_8bit");
    line("flipX", "0");
    line("flipY", "0");
    const std::string path = (std::filesystem::path(folder) / VolumeInfoFileName).string();
    return WriteWholeFile(path, text.data(), text.size());
}

bool ReadInfoEntries(const std::string& path, std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<uint8_t> bytes;
    // Entries are appended, so pairs already in the vector stay ahead of this file's.
    if (!ReadWholeFile(path, bytes)) return false;
    const std::string text(bytes.begin(), bytes.end());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still read; blank lines have no '=' and are skipped.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Only the first '=' splits, so a value may itself contain '='.
        entries.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
    return true;
}

bool ReadVolumeInfo(const std::string& path, VolumeInfo& info, std::string* problem) {
    std::vector<std::pair<std::string, std::string>> entries;
    if (!ReadInfoEntries(path, entries)) return false;
    for (const auto& [key, value] : entries) {
        float* number = nullptr;
        bool* present = nullptr;
        // Both keys of a pair set the same has-flag: a file with only minValue sets hasRange, and
        // maxValue keeps its default of 255.
        if (key == "minValue") number = &info.minValue, present = &info.hasRange;
        else if (key == "maxValue") number = &info.maxValue, present = &info.hasRange;
        else if (key == "windowCenter") number = &info.windowCenter, present = &info.hasWindow;
        else if (key == "windowWidth") number = &info.windowWidth, present = &info.hasWindow;
        else if (key == "rescaleSlope") number = &info.rescaleSlope, present = &info.hasRescale;
        else if (key == "rescaleIntercept") number = &info.rescaleIntercept, present = &info.hasRescale;

        bool ok = true;
        if (number) {
            ok = LeadingFloat(value, *number);
            *present = true;
        } else if (key == "flipX" || key == "flipY") {
            int32_t flag = 0;
            ok = LeadingInt(value, flag);
            (key == "flipX" ? info.flipX : info.flipY) = flag != 0;
            (key == "flipX" ? info.hasFlipX : info.hasFlipY) = true;
        }
        // Unknown keys keep ok true and are ignored. The first bad value stops the read, but
        // fields set by earlier lines stay in info.
        if (!ok) {
            // When the file cannot be read, the function returns before this point and *problem is
            // not touched.
            if (problem) *problem = "Invalid value in " + path + ": " + key + "=" + value;
            return false;
        }
    }
    return true;
}

}  // namespace dataset
