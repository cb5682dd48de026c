/*
 * Wraps the platform's folder creation and durable writes, plus a plain whole-file read, turning
 * errno codes into DatasetResult messages that name the path.
 */
#include "dataset/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace dataset {

DatasetResult CreateFolders(const std::string& folder) {
    const int error = platform::CreateFolders(folder);
    if (error == 0) return {};
    // ENOTDIR gets its own wording: a file on the path blocks the folder.
    const std::string why = error == ENOTDIR ? "a file of that name is in the way" : std::strerror(error);
    return DatasetResult::Failure("Cannot create folder \"" + folder + "\": " + why + ".");
}

DatasetResult WriteOutcome(const std::string& path, int error) {
    if (error == 0) return {};
    return DatasetResult::Failure("Cannot write \"" + path + "\": " + std::strerror(error) + ".");
}

DatasetResult FileWriter::Finish() { return WriteOutcome(file_.target(), file_.Commit()); }

DatasetResult WriteWholeFile(const std::string& path, const void* data, size_t size) {
    return WriteOutcome(path, platform::WriteFileDurably(path, data, size));
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::error_code ec;
    // A missing path, a folder or a status error returns false before opening, leaving bytes
    // untouched.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t got = 0;
    try {
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return false;
    }
    // The loop stops at both end of file and a read error; ferror tells them apart.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

}  // namespace dataset
