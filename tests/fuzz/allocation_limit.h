#pragma once
// A cap on single allocations through operator new, as the fuzzer's allocation limit has it, so
// a reader that once asked for gigabytes because of a length field keeps failing this test
// instead of quietly allocating them.

#include <cstddef>

namespace fuzz_test {

// From now on, operator new refuses (std::bad_alloc) any request larger than `bytes`.
void ArmAllocationLimit(size_t bytes);
// Lifts the cap; returns the largest refused request since arming, 0 when none was refused.
size_t DisarmAllocationLimit();

}  // namespace fuzz_test
