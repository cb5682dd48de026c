/*
 * Creates folders and writes whole files with the standard library, reporting failures as
 * DatasetResult messages that name the path.
 */
#include "dataset/file_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace dataset {

DatasetResult CreateFolders(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // is_directory confirms the result, since a plain file at the path leaves no folder; that
    // case, having no error code, gets its own wording.
    if (!ec && fs::is_directory(folder, ec)) return {};
    const std::string why = ec ? ec.message() : "a file of that name is in the way";
    return DatasetResult::Failure("Cannot create folder \"" + folder + "\": " + why + ".");
}

DatasetResult WriteWholeFile(const std::string& path, const void* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return DatasetResult::Failure("Cannot write \"" + path + "\": " + std::strerror(errno) + ".");
    const bool written = std::fwrite(data, 1, size, file) == size;
    // errno is saved before fclose can change it. A failed write reports that code, otherwise the
    // close's, and the target, truncated on open, is removed.
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return {};
    const int error = written ? errno : writeError;
    std::remove(path.c_str());
    return DatasetResult::Failure("Cannot write \"" + path + "\": " + std::strerror(error) + ".");
}

}  // namespace dataset
