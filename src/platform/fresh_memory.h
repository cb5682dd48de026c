#pragma once
// Large arrays in fresh memory. Filling a new buffer of some hundred megabytes costs mostly the
// first touch of its pages (the kernel finds and clears each one), so both cores share that work.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/two_threads.h"

namespace platform {

// Makes the pages wholly inside [data, data + bytes) present for writing, on the calling thread.
// Where the kernel cannot, nothing happens and the first writes touch them instead.
inline void MakePagesPresent([[maybe_unused]] void* data, [[maybe_unused]] size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    constexpr uintptr_t Page = 4096;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + Page - 1) & ~(Page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(Page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

// Makes `values` hold `count` zeros, in memory allocated once at that size whose pages both cores
// made present before it is cleared.
template <typename T>
void AssignZerosInFreshMemory(std::vector<T>& values, size_t count) {
    std::vector<T>().swap(values);
    values.reserve(count);
    const size_t middle = count / 2;
    RunOnTwoThreads([&](int half) {
        if (half == 0) MakePagesPresent(values.data(), middle * sizeof(T));
        else MakePagesPresent(values.data() + middle, (count - middle) * sizeof(T));
    });
    values.assign(count, T{});
}

}  // namespace platform
