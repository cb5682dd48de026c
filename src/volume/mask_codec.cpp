#include "volume/mask_codec.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/two_threads.h"

namespace volume {
namespace {

constexpr uint8_t RawFormat = 0;
constexpr uint8_t RunFormat = 1;
// Masks at least this big are encoded and decoded in two halves, one per core.
constexpr size_t SplitSize = size_t(4) << 20;

// Length of the run of `value` that starts at data[0], at most n; compares 32 bytes at a time
// where SSE is there, else 8.
size_t RunLength(const uint8_t* data, size_t n, uint8_t value) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i pattern16 = _mm_set1_epi8(char(value));
    for (; i + 32 <= n; i += 32) {
        const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), pattern16);
        const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16)), pattern16);
        const uint32_t same = uint32_t(_mm_movemask_epi8(a)) | uint32_t(_mm_movemask_epi8(b)) << 16;
        if (same != 0xFFFFFFFFu) return i + size_t(__builtin_ctz(~same));
    }
#endif
    const uint64_t pattern = 0x0101010101010101ull * value;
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

// Appends the (value, length) pairs of the bytes; false as soon as they pass `limit` bytes.
bool AppendRuns(const uint8_t* mask, size_t size, size_t limit, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < size;) {
        const uint8_t value = mask[i];
        const size_t run = RunLength(mask + i, size - i, value);
        out.push_back(value);
        PutVarint(out, run);
        i += run;
        if (out.size() > limit) return false;
    }
    return true;
}

// Where the runs cross a point of the output: the first run that ends past it.
struct RunsSplit {
    const uint8_t* at = nullptr;  // in the encoding
    size_t position = 0;          // in the output
};

// Checks that the runs describe exactly `size` bytes, and finds the run at which the output is
// split in halves.
bool CheckRuns(const uint8_t* p, const uint8_t* end, size_t size, RunsSplit& split) {
    size_t pos = 0;
    split = {end, size};
    while (p < end) {
        if (pos >= size / 2 && split.at == end) split = {p, pos};
        ++p;
        uint64_t run;
        if (!GetVarint(p, end, run) || run > size - pos) return false;
        pos += run;
    }
    return pos == size;
}

void WriteRuns(const uint8_t* p, const uint8_t* end, uint8_t* out) {
    while (p < end) {
        const uint8_t value = *p++;
        uint64_t run;
        GetVarint(p, end, run);
        std::memset(out, value, run);
        out += run;
    }
}

#if defined(__SSE2__)
// Copies with streaming stores, which do not first read the destination's cache lines.
void StreamCopy(uint8_t* dst, const uint8_t* src, size_t n) {
    const size_t head = std::min(n, size_t(-reinterpret_cast<uintptr_t>(dst) & 15));
    std::memcpy(dst, src, head);
    size_t i = head;
    for (; i + 16 <= n; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    std::memcpy(dst + i, src + i, n - i);
}
#endif

// WriteRuns for a big mask: the runs are spelled out in a small buffer that stays in the cache and
// streamed out from there, so memory is only written, not read first as well (about half the
// traffic of writing the runs in place).
void StreamRuns(const uint8_t* p, const uint8_t* end, uint8_t* out) {
#if defined(__SSE2__)
    constexpr size_t Block = size_t(32) << 10;
    alignas(64) uint8_t block[Block];
    size_t filled = 0;
    while (p < end) {
        const uint8_t value = *p++;
        uint64_t run;
        GetVarint(p, end, run);
        while (run > 0) {
            const size_t take = std::min<uint64_t>(run, Block - filled);
            std::memset(block + filled, value, take);
            filled += take;
            run -= take;
            if (filled == Block) {
                StreamCopy(out, block, Block);
                out += Block;
                filled = 0;
            }
        }
    }
    StreamCopy(out, block, filled);
    _mm_sfence();  // the streamed bytes are in memory before the other thread or the caller reads them
#else
    WriteRuns(p, end, out);
#endif
}

}  // namespace

std::vector<uint8_t> EncodeMask(const uint8_t* mask, size_t size) {
    std::vector<uint8_t> out(1, RunFormat);
    bool shrank = false;
    if (size < SplitSize) {
        shrank = AppendRuns(mask, size, size, out);
    } else {
        // A run across the middle becomes two runs, which decode to the same bytes.
        std::vector<uint8_t> second;
        const size_t half = size / 2;
        bool halves[2] = {false, false};
        const bool finished = platform::RunOnTwoThreads([&](int part) {
            halves[part] = part == 0 ? AppendRuns(mask + half, size - half, size, second)
                                     : AppendRuns(mask, half, size, out);
        });
        shrank = finished && halves[0] && halves[1] && out.size() + second.size() <= size;
        if (shrank) out.insert(out.end(), second.begin(), second.end());
    }
    if (!shrank) {  // noisy mask: runs cost more than the bytes (a fresh vector: no spare capacity)
        std::vector<uint8_t> raw;
        raw.reserve(size + 1);
        raw.push_back(RawFormat);
        raw.insert(raw.end(), mask, mask + size);
        return raw;
    }
    out.shrink_to_fit();
    return out;
}

bool MaskEncodingFits(const std::vector<uint8_t>& encoded, size_t size) {
    if (encoded.empty()) return false;
    const uint8_t* p = encoded.data() + 1;
    const uint8_t* end = encoded.data() + encoded.size();
    if (encoded[0] == RawFormat) return size_t(end - p) == size;
    RunsSplit split;
    return encoded[0] == RunFormat && CheckRuns(p, end, size, split);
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
    RunsSplit split;
    if (encoded[0] != RunFormat || !CheckRuns(p, end, size, split)) return false;
    if (size < SplitSize) {
        WriteRuns(p, end, out);
        return true;
    }
    // Writing cannot fail once the runs are checked.
    platform::RunOnTwoThreads([&](int part) {
        if (part == 0) StreamRuns(split.at, end, out + split.position);
        else StreamRuns(p, split.at, out);
    });
    return true;
}

}  // namespace volume
