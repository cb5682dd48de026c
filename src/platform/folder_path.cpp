/*
 * Turns typed folder text into an absolute, normalised path: whitespace is trimmed, relative text
 * is joined to the executable's folder, and the result is normalised lexically with any trailing
 * slash dropped except on the root.
 */
#include "platform/folder_path.h"

#include <filesystem>

#include "platform/system.h"

namespace platform {

std::string ResolveFolderPath(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Whitespace-only text returns empty rather than the executable's folder.
    if (first == std::string::npos) return "";
    const std::string trimmed = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    std::filesystem::path path(trimmed);
    if (!path.is_absolute()) path = std::filesystem::path(platform::ExecutableDir()) / path;
    std::string normal = path.lexically_normal().string();
    // "a/b/" and "a/b/." name the same folder as "a/b".
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

}  // namespace platform
