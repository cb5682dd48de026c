#pragma once
// File-system steps of the exports and imports that must say what went wrong instead of failing
// silently or throwing.

#include <cstddef>
#include <cstdint>
#include <sys/uio.h>

#include <string>
#include <vector>

#include "dataset/dataset_result.h"
#include "platform/durable_file.h"

namespace dataset {

// Creates the folder with all missing parents (new ones private to the user); fails when it
// cannot, or when the path names something that is not a folder.
DatasetResult CreateFolders(const std::string& folder);

// The outcome of writing `path` from the errno that stopped it (0: success).
DatasetResult WriteOutcome(const std::string& path, int error);

// Writes a file, replacing it, piece by piece straight from the caller's memory, so that a big
// file goes out without being assembled in memory first. Exports hold patient data: the file is
// private to the user (0600) and replaces the target only when complete and on disk, so a failed
// write, a crash or a writer dropped before Finish leaves any previous file as it was.
class FileWriter {
public:
    explicit FileWriter(std::string path) : file_(std::move(path)) {}

    void Write(const void* data, size_t size) { file_.Write(data, size); }
    // Writes the pieces in order, many per system call; `pieces` is used up.
    void WritePieces(std::vector<iovec>& pieces) { file_.WritePieces(pieces); }
    // Puts the file in place; the outcome of the whole file.
    DatasetResult Finish();

private:
    platform::DurableFile file_;
};

// Writes the bytes as the whole file, replacing it. On failure the partial file is removed.
DatasetResult WriteWholeFile(const std::string& path, const void* data, size_t size);

// Reads a whole regular file; false when it is missing, not a regular file or unreadable.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace dataset
