/*
 * Writes one UTC-stamped line per event to stdout; the mutex keeps lines from concurrent
 * connection threads whole, and flushing makes each visible at once even through a pipe.
 */
#include "server_log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace fileserver {

void LogLine(const std::string& peer, const std::string& user, const std::string& text) {
    static std::mutex mutex;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    const std::lock_guard<std::mutex> lock(mutex);
    std::printf("%s %s %s %s\n", stamp, peer.c_str(), user.empty() ? "-" : user.c_str(), text.c_str());
    std::fflush(stdout);
}

}  // namespace fileserver
