/*
 * Writes a per-voxel result buffer into one mask group's bits of the current volume's edit mask,
 * over a slice range and optionally only inside a disc around a centre. A row writer chosen by
 * mode merges each voxel's byte. The small mapping helpers turn a tool's amount setting into a
 * radius, connectivity, hole limit or iteration count.
 */
#include <algorithm>
#include <cstdlib>

#include "tools/parallel_size.h"
#include "tools/modify.h"
#include "volume/volume_state.h"

namespace tools {
namespace {

template <int Mode>
void WriteRow(uint8_t* m, const uint8_t* r, int32_t count, uint8_t t, uint8_t V) {
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t old = m[i];
        // Voxels outside the result are left alone, except in mode 2, which strips the group bit
        // from them.
        if (r[i]) m[i] = volume::MergeApplyMode(old, t, V, Mode);
        else if constexpr (Mode == 2) m[i] = uint8_t(old & ~t);
    }
}

using RowWriter = void (*)(uint8_t*, const uint8_t*, int32_t, uint8_t, uint8_t);

RowWriter PickWriter(int32_t mode) {
    switch (mode) {
    case 0: return &WriteRow<0>;
    case 1: return &WriteRow<1>;
    case 2: return &WriteRow<2>;
    case 3: return &WriteRow<3>;
    case 4: return &WriteRow<4>;
    // An unknown mode yields no writer, so WriteModifySlices returns without touching the mask.
    default: return nullptr;
    }
}

}  // namespace

SliceRange ModifySliceRange(const ModifyParams& p) {
    const volume::Volume& vol = volume::CurrentVolume();
    if (!p.sliceOnly) return {0, vol.depth};
    // The clamp keeps z valid when the viewer's slice is out of range; for an empty volume it
    // gives {0, 1}, which the writer trims to nothing.
    const int32_t z = std::clamp(volume::Viewer().currentSlice, 0, std::max(vol.depth - 1, 0));
    return {z, z + 1};
}

// result points at slice z0, so it is indexed from z - z0, not from z.
void WriteModifySlices(int32_t group, const ModifyParams& p, const uint8_t* result, int32_t z0, int32_t z1) {
    volume::Volume& vol = volume::CurrentVolume();
    const RowWriter write = PickWriter(p.mode);
    if (!write || !vol.IsLoaded() || group < 0 || group >= volume::MaxMaskGroups) return;
    z0 = std::max(z0, 0);
    z1 = std::min(z1, vol.depth);
    const uint8_t t = uint8_t(1u << group);
    const uint8_t V = vol.visibleBits();
    const size_t slice = vol.SliceSize();
    const int32_t w = vol.width;
    // Without a disc, rows of consecutive slices are contiguous, so one flat row index covers the
    // whole range.
    if (p.discRadius < 1) {
        // No disc: whole slices, or the whole volume when the range covers it.
        const int64_t rows = int64_t(z1 - z0) * vol.height;
#pragma omp parallel for schedule(static) if (size_t(rows) * size_t(w) >= kParallelMinVoxels)
        for (int64_t row = 0; row < rows; ++row)
            write(vol.editMask.data() + size_t(z0) * slice + size_t(row) * size_t(w), result + size_t(row) * size_t(w),
                  w, t, V);
        return;
    }
    // A centre of -1 means the middle of the slice.
    const int64_t cx = p.centerX == -1 ? w / 2 : p.centerX;
    const int64_t cy = p.centerY == -1 ? vol.height / 2 : p.centerY;
    const int64_t r2 = int64_t(p.discRadius) * p.discRadius;
    for (int32_t z = z0; z < z1; ++z)
        for (int64_t y = std::max<int64_t>(0, cy - p.discRadius); y <= std::min<int64_t>(vol.height - 1, cy + p.discRadius);
             ++y) {
            const int64_t dy2 = (y - cy) * (y - cy);
            // Both ends move inward until inside the circle. For radius 2, centre x 5 and a row
            // one below centre, 3..7 narrows to 4..6. Voxels outside the disc are never written,
            // even in mode 2.
            int64_t x0 = std::max<int64_t>(0, cx - p.discRadius), x1 = std::min<int64_t>(w - 1, cx + p.discRadius);
            while (x0 <= x1 && (x0 - cx) * (x0 - cx) + dy2 > r2) ++x0;
            while (x1 >= x0 && (x1 - cx) * (x1 - cx) + dy2 > r2) --x1;
            if (x0 > x1) continue;
            const size_t offset = size_t(y) * size_t(w) + size_t(x0);
            write(vol.editMask.data() + size_t(z) * slice + offset, result + size_t(z - z0) * slice + offset,
                  int32_t(x1 - x0 + 1), t, V);
        }
}

void WriteModifyResult(int32_t group, const ModifyParams& p, const std::vector<uint8_t>& result, int32_t z0,
                       int32_t z1) {
    const volume::Volume& vol = volume::CurrentVolume();
    // The result must cover the whole mask, because it is indexed by absolute slice.
    if (result.size() < vol.editMask.size()) return;
    z0 = std::max(z0, 0);
    WriteModifySlices(group, p, result.data() + size_t(z0) * vol.SliceSize(), z0, z1);
}

int32_t ClosingRadius(int32_t amount) {
    // For example, 6 gives 3; amounts up to 4 give at least 1.
    if (amount > 4) return amount % 4 + 1;
    return std::max(amount, 1);
}

int32_t SolidifyConnectivity(int32_t amount) {
    if (amount == 1 || amount == 18) return 18;
    if (amount == 0 || amount == 6) return 6;
    return 26;
}

int32_t NearestHoleTableValue(int32_t v) {
    static constexpr int32_t table[] = {5, 10, 20, 30, 40, 50};
    int32_t best = table[0];
    for (int32_t e : table)
        if (std::abs(int64_t(e) - v) < std::abs(int64_t(best) - v)) best = e;
    return best;
}

int32_t SliceFillHoleLimit(int32_t amount) {
    if (amount == SolidifyEveryHole) return -1;
    // For example, 125 becomes 25, which ties between 20 and 30 and maps to 20.
    const int32_t v = amount >= 100 ? amount - 100 : amount;
    return v <= 0 ? 5 : NearestHoleTableValue(v);
}

int32_t SmoothingIterations(int32_t amount) {
    const int32_t k = amount % 3;
    // The negative remainder is wrapped, so -1 gives 3 iterations; the result is always 1..3.
    return (k < 0 ? k + 3 : k) + 1;
}

}  // namespace tools
