/*
 * Computes the squared Euclidean distance to the nearest source one axis at a time, capped at r² +
 * 1 so it fits a byte, then thresholds it at r². Rows get 1D distances along x. Each slice then
 * takes, per voxel, the minimum over the rows within r plus the offset squared. With ball set, the
 * same min-plus runs along z in place, band by band.
 */
#include "tools/parallel_size.h"
#include "tools/ball_reach.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tools {
namespace {

enum class RowKind { NoSource, AllSource, Mixed };

// Most rows are all source or hold none; 8 bytes at a time tells which.
RowKind ClassifyRow(const ReachSource& s, const uint8_t* row, int32_t width) {
    // Repeats s.bit in every byte, so one AND tests eight voxels; bit 0x04 gives 0x04 in each
    // byte.
    const uint64_t bits = 0x0101010101010101ull * s.bit;
    bool any = false, all = true;
    int32_t x = 0;
    // Both loops stop once the row holds both a source and a non-source, which already makes it
    // Mixed.
    for (; x + 8 <= width && (all || !any); x += 8) {
        uint64_t word;
        std::memcpy(&word, row + x, 8);
        const uint64_t set = word & bits;
        const uint64_t source = s.whenSet ? set : set ^ bits;  // source bits, per byte
        any = any || source != 0;
        all = all && source == bits;
    }
    for (; x < width && (all || !any); ++x) {
        const bool src = ((row[x] & s.bit) != 0) == s.whenSet;
        any = any || src;
        all = all && src;
    }
    if (all) return RowKind::AllSource;
    return any ? RowKind::Mixed : RowKind::NoSource;
}

// Squared distance along x to the nearest source in the row, capped at `cap` (> r^2).
void RowDistances(const ReachSource& s, const uint8_t* row, int32_t width, int32_t r, uint8_t cap, uint8_t* out) {
    const RowKind kind = ClassifyRow(s, row, width);
    if (kind == RowKind::AllSource) {
        std::memset(out, 0, size_t(width));
        return;
    }
    // With outsideIsSource, a row without sources still needs distances from its two ends.
    if (kind == RowKind::NoSource && !s.outsideIsSource) {
        std::memset(out, cap, size_t(width));
        return;
    }
    const int32_t far = r + 1;
    int32_t sinceSource = s.outsideIsSource ? 0 : far;  // distance to the nearest source on the left
    for (int32_t x = 0; x < width; ++x) {
        const bool src = ((row[x] & s.bit) != 0) == s.whenSet;
        sinceSource = src ? 0 : std::min(sinceSource + 1, far);
        out[x] = uint8_t(sinceSource);
    }
    int32_t untilSource = s.outsideIsSource ? 0 : far;
    // Sources are where the forward distance is 0, and each voxel keeps the nearer side. With r =
    // 2, width 6 and one source at x = 2, the forward pass gives 3,3,0,1,2,3 and the result is
    // 4,1,0,1,4,5, where 5 is cap.
    for (int32_t x = width - 1; x >= 0; --x) {
        const int32_t left = out[x];
        untilSource = left == 0 ? 0 : std::min(untilSource + 1, far);
        const int32_t d = std::min(left, untilSource);
        out[x] = d >= far ? cap : uint8_t(d * d);
    }
}

// dst = min over |d| <= r of (rows[d] + d^2), capped; rows outside the volume are all-zero
// (outsideIsSource) or absent.
void MinPlusRows(const uint8_t* const* rows, int32_t r, int32_t width, bool outsideIsSource, uint8_t cap, uint8_t* dst) {
    std::fill(dst, dst + width, cap);
    for (int32_t d = -r; d <= r; ++d) {
        const uint8_t add = uint8_t(d * d);
        const uint8_t* src = rows[d + r];
        // A missing row lies outside the volume; as a source it has distance 0, so it contributes
        // just d².
        if (!src) {
            if (outsideIsSource)
                for (int32_t x = 0; x < width; ++x) dst[x] = std::min(dst[x], add);
            continue;
        }
        for (int32_t x = 0; x < width; ++x) dst[x] = std::min<uint8_t>(dst[x], uint8_t(src[x] + add));
    }
}

}  // namespace

void BallReach(const ReachSource& s, int32_t width, int32_t height, int32_t depth, int32_t r, bool ball,
               bool invert, uint8_t* out) {
    if (width <= 0 || height <= 0 || depth <= 0) return;
    // Keeping r at 15 or below lets cap fit in a byte; any value above r² means out of reach.
    const uint8_t r2 = uint8_t(r * r);
    const uint8_t cap = uint8_t(r2 + 1);
    const size_t slice = size_t(width) * size_t(height);

    // Along x then y, slice by slice: out holds the in-plane capped squared distance.
#pragma omp parallel if (slice * size_t(depth) >= kParallelMinVoxels)
    {
        std::vector<uint8_t> plane(slice);
        std::vector<const uint8_t*> rows(size_t(2 * r + 1));
#pragma omp for schedule(dynamic, 2)
        for (int32_t z = 0; z < depth; ++z) {
            const uint8_t* in = s.bytes + size_t(z) * slice;
            for (int32_t y = 0; y < height; ++y)
                RowDistances(s, in + size_t(y) * size_t(width), width, r, cap, plane.data() + size_t(y) * size_t(width));
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t d = -r; d <= r; ++d) {
                    const int32_t yy = y + d;
                    rows[size_t(d + r)] = yy >= 0 && yy < height ? plane.data() + size_t(yy) * size_t(width) : nullptr;
                }
                MinPlusRows(rows.data(), r, width, s.outsideIsSource, cap, out + size_t(z) * slice + size_t(y) * size_t(width));
            }
        }
    }

    // Along z, in place: each band of rows walks down the slices keeping the r slices above it.
    const bool threeD = ball;
    const int32_t band = 16;
    const int32_t bands = (height + band - 1) / band;
#pragma omp parallel if (slice * size_t(depth) >= kParallelMinVoxels)
    {
        // history is a ring of this band's r previous slices as they were before being
        // overwritten, stored at index z mod r. Entries left by another band are never read: slice
        // zz is stored before any later z reads it, and zz < 0 gives a null row.
        std::vector<uint8_t> history(threeD ? size_t(r) * size_t(band) * size_t(width) : 0);
        std::vector<uint8_t> current(size_t(band) * size_t(width));
        std::vector<const uint8_t*> rows(size_t(2 * r + 1));
#pragma omp for schedule(dynamic, 1)
        for (int32_t b = 0; b < bands; ++b) {
            const int32_t y0 = b * band, y1 = std::min(height, y0 + band);
            const size_t bandBytes = size_t(y1 - y0) * size_t(width);
            for (int32_t z = 0; z < depth; ++z) {
                uint8_t* here = out + size_t(z) * slice + size_t(y0) * size_t(width);
                if (threeD) {
                    // current keeps this slice's values because MinPlusRows overwrites here while
                    // still reading its d = 0 row.
                    std::memcpy(current.data(), here, bandBytes);
                    for (int32_t d = -r; d <= r; ++d) {
                        const int32_t zz = z + d;
                        const uint8_t* src = nullptr;
                        if (zz >= 0 && zz < depth) {
                            if (d < 0) src = history.data() + size_t(zz % r) * bandBytes;  // values before overwrite
                            else if (d == 0) src = current.data();
                            else src = out + size_t(zz) * slice + size_t(y0) * size_t(width);
                        }
                        rows[size_t(d + r)] = src;
                    }
                    // The band is treated as one long row, since the z pass only pairs equal
                    // positions in different slices.
                    MinPlusRows(rows.data(), r, int32_t(bandBytes), s.outsideIsSource, cap, here);
                    std::memcpy(history.data() + size_t(z % r) * bandBytes, current.data(), bandBytes);
                }
                // A voxel is in reach when its distance is at most r², flipped by invert; without
                // ball, the in-plane distances alone give the disc.
                for (size_t i = 0; i < bandBytes; ++i) here[i] = uint8_t((here[i] <= r2) != invert);
            }
        }
    }
}

}  // namespace tools
