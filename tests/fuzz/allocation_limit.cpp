/*
 * Replaces the global operator new: while a cap is armed, any single request above it throws
 * std::bad_alloc and records its size for DisarmAllocationLimit; below the cap it allocates with
 * malloc and the new-handler loop.
 */
#include "allocation_limit.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> limit{0};  // 0: no cap
std::atomic<size_t> largestRefused{0};

}  // namespace

namespace fuzz_test {

void ArmAllocationLimit(size_t bytes) {
    largestRefused = 0;
    limit = bytes;
}

size_t DisarmAllocationLimit() {
    limit = 0;
    return largestRefused.exchange(0);
}

}  // namespace fuzz_test

// The array and nothrow forms of the standard library call these.
void* operator new(size_t size) {
    const size_t cap = limit.load(std::memory_order_relaxed);
    if (cap != 0 && size > cap) {
        size_t seen = largestRefused.load();
        // On failure compare_exchange_weak reloads seen, so the loop ends once the stored value is
        // at least size.
        while (size > seen && !largestRefused.compare_exchange_weak(seen, size)) {
        }
        throw std::bad_alloc();
    }
    for (;;) {
        if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
