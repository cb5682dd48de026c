/*
 * Adapts item counts into calls on a sink's bar and status line.
 */
#include "platform/progress_sink.h"

namespace platform {

ProgressCallback CountingProgress(ProgressSink& sink) {
    // The sink is captured by reference, so it must outlive the returned callback.
    return [&sink](int32_t done, int32_t total) {
        // The 64-bit product keeps done*100 from overflowing; for example, 3 of 4 gives 75, and a
        // total of 0 or less gives 0.
        sink.SetBar(total > 0 ? int(int64_t(done) * 100 / total) : 0);
        sink.SetStatus(std::to_string(done) + " / " + std::to_string(total));
    };
}

}  // namespace platform
