#pragma once
// Compact storage of mask copies. Masks are mostly long runs of one byte value, so a copy is
// stored as (value, run length) pairs; a mask that would not shrink is kept as it is.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace volume {

std::vector<uint8_t> EncodeMask(const uint8_t* mask, size_t size);
// Writes exactly `size` bytes to out. Returns false, with out untouched, if the encoding does not
// describe exactly `size` bytes (so a mask can be restored in place).
bool DecodeMask(const std::vector<uint8_t>& encoded, uint8_t* out, size_t size);
// Whether DecodeMask would accept the encoding for `size` bytes (it reads the runs, writes nothing).
bool MaskEncodingFits(const std::vector<uint8_t>& encoded, size_t size);

}  // namespace volume
