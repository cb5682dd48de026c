#pragma once
// Large arrays in fresh memory. Filling a new buffer of some hundred megabytes costs mostly the
// first touch of its pages (the kernel finds and clears each one), so both cores share that work.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/two_threads.h"

namespace platform {

// Makes `values` hold `count` zeros, in memory allocated once at that size whose pages both cores
// made present before it is cleared.
template <typename T>
void AssignZerosInFreshMemory(std::vector<T>& values, size_t count) {
    std::vector<T>().swap(values);
    values.reserve(count);
#if defined(MADV_POPULATE_WRITE)  // without it, the clearing below touches every page
    constexpr uintptr_t Page = 4096;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(values.data()) + Page - 1) & ~(Page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(values.data() + count) & ~(Page - 1);
    if (end > begin) {
        const uintptr_t middle = (begin + (end - begin) / 2) & ~(Page - 1);
        RunOnTwoThreads([&](int half) {
            const uintptr_t from = half == 0 ? begin : middle, to = half == 0 ? middle : end;
            if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
        });
    }
#endif
    values.assign(count, T{});
}

}  // namespace platform
