#include "volume/mask_codec.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/two_threads.h"

namespace volume {
namespace {

constexpr uint8_t RawFormat = 0;     // the bytes as they are
constexpr uint8_t RunFormat = 1;     // the runs
constexpr uint8_t HalvesFormat = 2;  // the byte length of the first half's runs, then each half's runs
// Masks at least this big are encoded, checked and decoded in two halves, one per core.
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

// Whether the runs describe exactly `size` bytes.
bool RunsDescribe(const uint8_t* p, const uint8_t* end, size_t size) {
    size_t pos = 0;
    while (p < end) {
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
    std::vector<uint8_t> out;
    bool shrank = false;
    if (size < SplitSize) {
        out.push_back(RunFormat);
        shrank = AppendRuns(mask, size, size, out);
    } else {
        // A run across the middle becomes two runs, which decode to the same bytes.
        std::vector<uint8_t> halves[2];
        const size_t half = size / 2;
        bool done[2] = {false, false};
        const bool finished = platform::RunOnTwoThreads([&](int part) {
            done[part] = part == 0 ? AppendRuns(mask + half, size - half, size, halves[1])
                                   : AppendRuns(mask, half, size, halves[0]);
        });
        shrank = finished && done[0] && done[1] && halves[0].size() + halves[1].size() + 11 <= size;
        if (shrank) {
            out.reserve(11 + halves[0].size() + halves[1].size());
            out.push_back(HalvesFormat);
            PutVarint(out, halves[0].size());
            out.insert(out.end(), halves[0].begin(), halves[0].end());
            out.insert(out.end(), halves[1].begin(), halves[1].end());
        }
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

namespace {

// A checked encoding: its format and where its bytes or runs lie (`middle`: where the second
// half's runs start).
struct CheckedEncoding {
    uint8_t format = RawFormat;
    const uint8_t* begin = nullptr;
    const uint8_t* middle = nullptr;
    const uint8_t* end = nullptr;
};

bool CheckEncoding(const std::vector<uint8_t>& encoded, size_t size, CheckedEncoding& c) {
    if (encoded.empty()) return false;
    c = {encoded[0], encoded.data() + 1, nullptr, encoded.data() + encoded.size()};
    switch (c.format) {
    case RawFormat: return size_t(c.end - c.begin) == size;
    case RunFormat: return RunsDescribe(c.begin, c.end, size);
    case HalvesFormat: {
        uint64_t firstLength;
        if (!GetVarint(c.begin, c.end, firstLength) || firstLength > uint64_t(c.end - c.begin)) return false;
        c.middle = c.begin + firstLength;
        bool fits[2] = {false, false};
        const size_t half = size / 2;
        const bool finished = platform::RunOnTwoThreads([&](int part) {
            fits[part] = part == 0 ? RunsDescribe(c.middle, c.end, size - half) : RunsDescribe(c.begin, c.middle, half);
        });
        return finished && fits[0] && fits[1];
    }
    default: return false;
    }
}

}  // namespace

bool MaskEncodingFits(const std::vector<uint8_t>& encoded, size_t size) {
    CheckedEncoding checked;
    return CheckEncoding(encoded, size, checked);
}

bool DecodeMask(const std::vector<uint8_t>& encoded, uint8_t* out, size_t size) {
    CheckedEncoding c;
    if (!CheckEncoding(encoded, size, c)) return false;
    switch (c.format) {
    case RawFormat:
        if (size) std::memcpy(out, c.begin, size);
        break;
    case RunFormat: WriteRuns(c.begin, c.end, out); break;
    default:
        // Writing cannot fail once the runs are checked.
        platform::RunOnTwoThreads([&](int part) {
            if (part == 0) StreamRuns(c.middle, c.end, out + size / 2);
            else StreamRuns(c.begin, c.middle, out);
        });
    }
    return true;
}

}  // namespace volume
