/*
 * Runs patches on several sessions at once while handing outputs to the caller strictly in patch
 * order. Workers fill inputs, run them on their own session and park each output in one of two
 * slots; the calling thread waits on the next patch's slot, consumes and frees it, and a shared
 * stop flag ends the workers once it finishes or fails.
 */
#include "ai/parallel_runs.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace ai {
namespace {

// The worker sets ready once output holds a result, the caller clears it after use; both happen
// under the mutex.
struct Slot {
    TensorOutput output;
    bool ready = false;
};

}  // namespace

bool RunInParallel(const ParallelRuns& runs) {
    const int64_t S = std::max<int32_t>(runs.sessions, 1);
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    std::vector<std::array<Slot, 2>> slots(static_cast<size_t>(S));

    auto work = [&](int64_t j) {
        std::vector<float> input(runs.inputCount, 0.0f);
        for (int64_t i = j, n = 0; i < runs.total; i += S, ++n) {
            Slot& slot = slots[size_t(j)][size_t(n % 2)];
            {
                std::unique_lock lock(mutex);
                // Waits until the caller has freed this slot, which held this thread's patch from
                // two rounds earlier.
                changed.wait(lock, [&] { return stop || !slot.ready; });
                if (stop) return;
            }
            TensorOutput output;
            try {
                runs.prepare(i, input.data());
                output = RunOnSession(int32_t(j), input.data(), runs.inputShape);
            } catch (const std::exception& e) {
                output = TensorOutput{};
                output.error = e.what();
            }
            const bool ok = output.ok;
            {
                std::lock_guard lock(mutex);
                slot.output = std::move(output);
                slot.ready = true;
            }
            changed.notify_all();
            if (!ok) return;  // the caller stops at this patch
        }
    };

    std::vector<std::thread> threads;
    bool started = true;
    for (int64_t j = 0; j < S && j < runs.total; ++j) {
        try {
            threads.emplace_back(work, j);
        } catch (const std::exception&) {
            started = false;
            break;
        }
    }

    bool ok = started;
    for (int64_t i = 0; ok && i < runs.total; ++i) {
        // Patch i ran on thread i % S as its (i / S)-th patch: with S = 3, patch 7 is thread 1's
        // third patch, in slot 0.
        Slot& slot = slots[size_t(i % S)][size_t((i / S) % 2)];
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return slot.ready; });
        }
        ok = slot.output.ok && runs.usable(slot.output);
        if (ok) runs.consume(i, slot.output);
        {
            std::lock_guard lock(mutex);
            slot.output = TensorOutput{};
            slot.ready = false;
        }
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        // Wakes workers waiting for a free slot so each returns and can be joined, also after a
        // failure.
        stop = true;
    }
    changed.notify_all();
    for (std::thread& t : threads) t.join();
    return ok;
}

}  // namespace ai
