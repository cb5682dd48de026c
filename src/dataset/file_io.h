#pragma once
// File-system steps of the exports and imports that must say what went wrong instead of failing
// silently or throwing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dataset/dataset_result.h"

namespace dataset {

// Creates the folder with all missing parents; fails when it cannot, or when the path names
// something that is not a folder.
DatasetResult CreateFolders(const std::string& folder);

// Writes the bytes as the whole file, replacing it. On failure the partial file is removed.
DatasetResult WriteWholeFile(const std::string& path, const void* data, size_t size);

// Reads a whole regular file; false when it is missing, not a regular file or unreadable.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace dataset
