#pragma once
// File-system steps of the exports and imports that must say what went wrong instead of failing
// silently or throwing.

#include <cstddef>
#include <cstdint>
#include <sys/uio.h>

#include <string>
#include <vector>

#include "dataset/dataset_result.h"

namespace dataset {

// Creates the folder with all missing parents; fails when it cannot, or when the path names
// something that is not a folder.
DatasetResult CreateFolders(const std::string& folder);

// Writes a file, replacing it, piece by piece straight from the caller's memory, so that a big
// file goes out without being assembled in memory first. The bytes go to a temporary file beside
// the target that replaces it only when complete: a failed write (or a writer dropped before
// Finish) leaves any previous file as it was.
class FileWriter {
public:
    explicit FileWriter(std::string path);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void Write(const void* data, size_t size);
    // Writes the pieces in order, many per system call; `pieces` is used up.
    void WritePieces(std::vector<iovec>& pieces);
    // Closes the file; the outcome of the whole file.
    DatasetResult Finish();

private:
    std::string path_, partialPath_;
    int fd_ = -1;
    int error_ = 0;  // first errno seen
};

// Writes the bytes as the whole file, replacing it. On failure the partial file is removed.
DatasetResult WriteWholeFile(const std::string& path, const void* data, size_t size);

// Reads a whole regular file; false when it is missing, not a regular file or unreadable.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace dataset
