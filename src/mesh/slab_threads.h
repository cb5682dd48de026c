#pragma once
// Splitting the slices of a volume over the hardware threads.

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace mesh {

// Threads for `jobs` independent pieces of work: one per hardware thread (4 when the count is
// unknown), but no more than there are jobs and at least one.
inline int WorkerCount(int jobs) {
    const unsigned hw = std::thread::hardware_concurrency();
    return std::max(1, std::min(jobs, hw == 0 ? 4 : int(hw)));
}

// Calls work(t, z0, z1) on thread t for slices [z0, z1), slab t of `threads` consecutive slabs
// of `depth` slices; returns when every slab is done.
template <typename Work>
void RunOnSlabs(int32_t depth, int threads, Work&& work) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&work, depth, threads, t] {
            work(t, int32_t(int64_t(depth) * t / threads), int32_t(int64_t(depth) * (t + 1) / threads));
        });
    for (auto& w : workers) w.join();
}

}  // namespace mesh
