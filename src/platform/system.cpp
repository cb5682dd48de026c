/*
 * Implements the operating-system services with Linux calls.
 */
#include "platform/system.h"

#include <time.h>

#include <filesystem>
#include <system_error>

namespace platform {

std::string ExecutableDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Falls back to the current working folder when the link cannot be read.
    return ec ? std::filesystem::current_path().string() : exe.parent_path().string();
}

uint64_t TickCountMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Gives whole milliseconds; the part below a millisecond is dropped.
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

}  // namespace platform
