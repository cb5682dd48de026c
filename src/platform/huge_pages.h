#pragma once
// Large arrays on huge pages. Filling a fresh buffer of some hundred megabytes costs mostly the
// first touch of its pages (the kernel finds and clears them); huge pages make that cheaper, and
// the touching is shared by both cores.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/two_threads.h"

namespace platform {

// Makes `values` hold `count` zeros, in memory allocated once at that size, backed by huge pages
// where the system offers them and made present by both cores before it is cleared.
template <typename T>
void AssignZerosOnHugePages(std::vector<T>& values, size_t count) {
    std::vector<T>().swap(values);
    values.reserve(count);
    constexpr uintptr_t HugePage = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(values.data()) + HugePage - 1) & ~(HugePage - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(values.data() + count) & ~(HugePage - 1);
    if (end > begin) {
#if defined(MADV_HUGEPAGE)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)  // without it, the clearing below touches every page
        const uintptr_t middle = (begin + (end - begin) / 2) & ~(HugePage - 1);
        RunOnTwoThreads([&](int half) {
            const uintptr_t from = half == 0 ? begin : middle, to = half == 0 ? middle : end;
            if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
        });
#endif
    }
    values.assign(count, T{});
}

}  // namespace platform
