#pragma once
// Patch runs spread over the session pool: one thread per session, each running its share of
// the patches (i = j, j + S, j + 2S, ...) on its own session, while the calling thread takes the
// outputs in patch order. Each thread has two output slots, so it runs its next patch while the
// caller still uses the previous output; nobody waits at a barrier for the slowest thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "ai/ai_model.h"

namespace ai {

struct ParallelRuns {
    int64_t total = 0;               // patches
    int32_t sessions = 1;            // threads, one per pool session
    size_t inputCount = 0;           // floats of one input
    std::vector<int64_t> inputShape;
    // On a worker thread: fills the input of patch i.
    std::function<void(int64_t i, float* input)> prepare;
    // On the calling thread, in patch order: whether the output can be used, then its use.
    std::function<bool(const TensorOutput& output)> usable;
    std::function<void(int64_t i, const TensorOutput& output)> consume;
};

// True when every patch ran and was consumed; false at the first failed run, unusable output or
// thread that could not start (the remaining runs are abandoned; all threads are joined).
bool RunInParallel(const ParallelRuns& runs);

}  // namespace ai
