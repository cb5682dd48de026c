#pragma once
// Scratch space for targets whose reader takes a path: a private folder per process, removed
// when the process ends.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The process's scratch folder, created on first use.
const std::string& ScratchFolder();

// Writes the input to <scratch>/<relativePath> (parent folders created) and returns the path.
std::string WriteScratchFile(const std::string& relativePath, const uint8_t* data, size_t size);

}  // namespace fuzz
