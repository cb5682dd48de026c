/*
 * Tests for a byte-mask codec, where EncodeMask packs a mask into a byte vector, DecodeMask writes
 * an encoding back into a buffer of a stated size and MaskEncodingFits checks an encoding against
 * a size without writing anything. The tests cover round trips over many shapes, including masks
 * large enough to be split into halves, how compact runs and noise are stored, and a table of
 * wrong-sized or damaged encodings that both checks must refuse.
 */
#include <gtest/gtest.h>

#include <random>

#include "volume/mask_codec.h"

using namespace volume;

namespace {

std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& mask) {
    const auto encoded = EncodeMask(mask.data(), mask.size());
    // The output starts filled with 0xAB rather than zero, so a decoder that skips bytes of a zero
    // or noise mask shows up as a mismatch.
    std::vector<uint8_t> decoded(mask.size(), 0xAB);
    EXPECT_TRUE(DecodeMask(encoded, decoded.data(), decoded.size()));
    return decoded;
}

TEST(MaskCodecTest, RoundTripsEveryShape) {
    std::mt19937 rng(7);
    // These are the edge shapes: an empty mask, a single byte, one long zero run and an odd-length
    // run of 255.
    std::vector<std::vector<uint8_t>> masks = {{}, {5}, std::vector<uint8_t>(1000, 0), std::vector<uint8_t>(17, 255)};
    std::vector<uint8_t> noise(4099);
    for (auto& b : noise) b = uint8_t(rng());
    masks.push_back(noise);
    std::vector<uint8_t> blobs(300000, 0);  // long runs with edges at every alignment
    // Every 185 bytes, 37 are set and 148 are zero, and the set value steps through 1..3 every
    // 1000 bytes. For example, bytes 0..36 hold 1, bytes 37..184 hold 0 and bytes 185..221 hold 1
    // again.
    for (size_t i = 0; i < blobs.size(); ++i) blobs[i] = ((i / 37) % 5 == 0) ? uint8_t(1 + (i / 1000) % 3) : 0;
    masks.push_back(blobs);
    for (const auto& m : masks) EXPECT_EQ(RoundTrip(m), m) << "size " << m.size();
}

TEST(MaskCodecTest, BigMasksRoundTripAcrossTheSplitBetweenCores) {
    // Big masks are encoded and decoded in halves: runs that cross the middle, a run that covers
    // it whole, and noise around it must all come back.
    const size_t size = (size_t(9) << 20) + 13;
    std::vector<uint8_t> mask(size, 0);
    // Runs are 4099 set bytes then 8198 zero bytes, and the set value changes every 100000 bytes
    // through 1..7.
    for (size_t i = 0; i < size; ++i) mask[i] = ((i / 4099) % 3 == 0) ? uint8_t(1 + i / 100000 % 7) : 0;
    EXPECT_EQ(RoundTrip(mask), mask) << "runs";
    std::fill(mask.begin() + size / 2 - 5000, mask.begin() + size / 2 + 5000, uint8_t(9));
    EXPECT_EQ(RoundTrip(mask), mask) << "one run over the middle";
    std::mt19937 rng(3);
    for (size_t i = size / 2 - 100; i < size / 2 + 100; ++i) mask[i] = uint8_t(rng());
    EXPECT_EQ(RoundTrip(mask), mask) << "noise at the middle";
    std::vector<uint8_t> noise(size);
    for (auto& b : noise) b = uint8_t(rng());
    EXPECT_EQ(RoundTrip(noise), noise) << "noise kept raw";
}

TEST(MaskCodecTest, StoresRunsCompactlyAndNoiseNoLargerThanRaw) {
    std::vector<uint8_t> runs(1 << 20, 0);
    std::fill(runs.begin() + 1000, runs.begin() + 5000, 3);
    // A 1 MiB mask holding only three runs (zeros, 4000 threes, zeros) must encode in under 32
    // bytes.
    EXPECT_LT(EncodeMask(runs.data(), runs.size()).size(), 32u);
    std::mt19937 rng(1);
    std::vector<uint8_t> noise(5000);
    for (auto& b : noise) b = uint8_t(rng());
    // Random bytes may cost at most one byte more than the raw mask.
    EXPECT_LE(EncodeMask(noise.data(), noise.size()).size(), noise.size() + 1);
}

TEST(MaskCodecTest, RefusesEncodingsOfAnotherSizeOrDamaged) {
    std::vector<uint8_t> mask(100, 2);
    const auto encoded = EncodeMask(mask.data(), mask.size());
    struct Case {
        std::vector<uint8_t> encoding;
        size_t size;
        bool fits;
        const char* why;
    };
    // Each row pairs an encoding with a target size and whether both MaskEncodingFits and
    // DecodeMask must accept it; the text names what the row tests.
    const Case cases[] = {
        {encoded, 100, true, "as encoded"},
        {encoded, 99, false, "one byte short"},
        {encoded, 101, false, "one byte over"},
        {{}, 0, false, "empty"},
        {{9, 1, 2}, 2, false, "unknown format"},
        {{1, 7, 0xFF}, 2, false, "run length cut short"},
        {{1, 7, 1, 8, 5}, 2, false, "runs past the end"},
        {{2, 2, 7, 2, 8, 2}, 4, true, "two halves"},
        {{2, 9, 7, 2, 8, 2}, 4, false, "first half longer than the encoding"},
        {{2, 2, 7, 3, 8, 1}, 4, false, "right total, wrong split between the halves"},
        {{2, 4, 7, 2, 8, 2}, 4, false, "second half missing"},
        {{2, 0x80}, 4, false, "first half's length cut short"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskEncodingFits(c.encoding, c.size), c.fits) << c.why;
        // The buffer has 200 bytes, more than any case's size, so a write past c.size is caught as
        // well.
        std::vector<uint8_t> out(200, 0);
        EXPECT_EQ(DecodeMask(c.encoding, out.data(), c.size), c.fits) << c.why;
        if (!c.fits) {
            EXPECT_EQ(out, std::vector<uint8_t>(200, 0)) << c.why << ": a refused encoding writes nothing";
        }
    }
    std::vector<uint8_t> out(4, 0);
    // This traces the accepted two-halves row: it must decode to 7, 7, 8, 8.
    ASSERT_TRUE(DecodeMask({2, 2, 7, 2, 8, 2}, out.data(), 4));
    EXPECT_EQ(out, (std::vector<uint8_t>{7, 7, 8, 8}));
}

}  // namespace
