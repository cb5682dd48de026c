#pragma once
// Splitting one job over the machine's two cores: one part runs on a helper thread while the
// other runs on the calling thread.

#include <atomic>
#include <system_error>
#include <thread>

namespace platform {

// Runs part(0) on a helper thread and part(1) on the calling thread, and returns once both have
// ended. A part that throws counts as failed: `stop()` is called so that the other part can end
// early, and the result is false (the exception goes no further). When no thread can be had, the
// parts run in turn on the calling thread.
template <typename Part, typename Stop>
bool RunOnTwoThreads(Part&& part, Stop&& stop) {
    std::atomic<bool> failed{false};
    auto guarded = [&](int index) {
        try {
            part(index);
        } catch (...) {
            failed = true;
            stop();
        }
    };
    std::thread helper;
    try {
        helper = std::thread(guarded, 0);
    } catch (const std::system_error&) {
        guarded(0);
    }
    guarded(1);
    if (helper.joinable()) helper.join();
    return !failed;
}

template <typename Part>
bool RunOnTwoThreads(Part&& part) {
    return RunOnTwoThreads(part, [] {});
}

}  // namespace platform
