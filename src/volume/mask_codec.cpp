#include "volume/mask_codec.h"

#include <cstring>

namespace volume {
namespace {

constexpr uint8_t RawFormat = 0;
constexpr uint8_t RunFormat = 1;

// Length of the run of `value` that starts at data[0], at most n; compares 8 bytes at a time.
size_t RunLength(const uint8_t* data, size_t n, uint8_t value) {
    const uint64_t pattern = 0x0101010101010101ull * value;
    size_t i = 0;
    while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        const uint64_t diff = word ^ pattern;
        if (diff != 0) return i + size_t(__builtin_ctzll(diff) / 8);  // little-endian byte order
        i += 8;
    }
    while (i < n && data[i] == value) ++i;
    return i;
}

void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(uint8_t(v | 0x80));
        v >>= 7;
    }
    out.push_back(uint8_t(v));
}

bool GetVarint(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64 && p < end; shift += 7) {
        const uint8_t b = *p++;
        v |= uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

}  // namespace

std::vector<uint8_t> EncodeMask(const uint8_t* mask, size_t size) {
    std::vector<uint8_t> out;
    out.push_back(RunFormat);
    size_t i = 0;
    while (i < size) {
        const uint8_t value = mask[i];
        const size_t run = RunLength(mask + i, size - i, value);
        out.push_back(value);
        PutVarint(out, run);
        i += run;
        if (out.size() > size) {  // noisy mask: runs cost more than the bytes
            out.assign(1, RawFormat);
            out.insert(out.end(), mask, mask + size);
            return out;
        }
    }
    out.shrink_to_fit();
    return out;
}

bool DecodeMask(const std::vector<uint8_t>& encoded, uint8_t* out, size_t size) {
    if (encoded.empty()) return false;
    const uint8_t* p = encoded.data() + 1;
    const uint8_t* end = encoded.data() + encoded.size();
    if (encoded[0] == RawFormat) {
        if (size_t(end - p) != size) return false;
        if (size) std::memcpy(out, p, size);
        return true;
    }
    if (encoded[0] != RunFormat) return false;
    size_t pos = 0;
    while (p < end) {
        const uint8_t value = *p++;
        uint64_t run;
        if (!GetVarint(p, end, run) || run > size - pos) return false;
        std::memset(out + pos, value, run);
        pos += run;
    }
    return pos == size;
}

}  // namespace volume
