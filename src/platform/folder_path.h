#pragma once
// Folder texts typed into the Default folders dialog, made into absolute paths.

#include <string>

namespace platform {

// Trims " \t\r\n" at both ends. Empty stays empty; an absolute path is normalised (".", ".."
// and doubled separators removed); a relative one is taken from the executable's folder.
std::string ResolveFolderPath(const std::string& text);

}  // namespace platform
