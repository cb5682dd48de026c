#pragma once
// Small operating-system services.

#include <cstdint>
#include <string>

namespace platform {

// Folder holding the running executable (from /proc/self/exe).
std::string ExecutableDir();
// Milliseconds on a monotonic clock that starts at system boot.
uint64_t TickCountMs();

}  // namespace platform
