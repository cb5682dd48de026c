// Smoothing: iterated majority vote of the neighbours (8 in the slice, or 26 in 3D). Neighbour
// counts come from separable 3-wide box sums.

#include <algorithm>
#include <vector>

#include "tools/parallel_size.h"
#include "tools/modify.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace tools {
namespace {

// box[y][x] = sum of the 3x3 pixels around (x, y) of a 0/1 plane; outside counts as 0.
void PlaneBoxSums(const uint8_t* plane, int32_t width, int32_t height, uint8_t* rowSums, uint8_t* box) {
    // First pass: each row's horizontal 3-wide sums go into rowSums, so every entry is 0..3.
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = plane + size_t(y) * size_t(width);
        uint8_t* out = rowSums + size_t(y) * size_t(width);
        // Interior without edge tests so the loop vectorises; the two ends see 0 outside.
        for (int32_t x = 1; x + 1 < width; ++x) out[x] = uint8_t(in[x - 1] + in[x] + in[x + 1]);
        // A one-pixel row has no neighbour, so its sum is the pixel alone; the width > 1 tests
        // keep in[1] and in[width - 2] inside the row.
        out[0] = uint8_t(in[0] + (width > 1 ? in[1] : 0));
        if (width > 1) out[width - 1] = uint8_t(in[width - 1] + in[width - 2]);
    }
    // Second pass adds the row above and below onto each row sum, giving the full 3x3 count (at
    // most 9, so uint8_t holds it); missing rows at the top and bottom add nothing.
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = box + size_t(y) * size_t(width);
        const uint8_t* mid = rowSums + size_t(y) * size_t(width);
        std::copy(mid, mid + width, out);
        if (y > 0) {
            const uint8_t* up = mid - width;
            for (int32_t x = 0; x < width; ++x) out[x] = uint8_t(out[x] + up[x]);
        }
        if (y + 1 < height) {
            const uint8_t* down = mid + width;
            for (int32_t x = 0; x < width; ++x) out[x] = uint8_t(out[x] + down[x]);
        }
    }
}

// Each iteration recomputes the box sums from the current plane and then overwrites it, so every
// iteration sees the result of the one before.
void SmoothPlane(std::vector<uint8_t>& cur, int32_t width, int32_t height, int32_t iterations) {
    const size_t n = cur.size();
    std::vector<uint8_t> rowSums(n), box(n);
    for (int32_t k = 0; k < iterations; ++k) {
        PlaneBoxSums(cur.data(), width, height, rowSums.data(), box.data());
        // box[i] - cur[i] is the number of set neighbours among the 8; a pixel is set when at
        // least 5 are set. Example: box 6 with cur 1 gives 5, so the pixel is set; 4 of 8 clears
        // it. Outside counts as 0, so a corner (3 neighbours) always clears.
        for (size_t i = 0; i < n; ++i) cur[i] = uint8_t(box[i] - cur[i] >= 5);
    }
}

// The shared box buffer holds every slice's 3x3 sums; the 3x3x3 sum of a voxel is then box of
// slices z - 1, z and z + 1 added at that position.
void SmoothVolume(std::vector<uint8_t>& cur, int32_t width, int32_t height, int32_t depth, int32_t iterations) {
    const size_t slice = size_t(width) * size_t(height);
    std::vector<uint8_t> box(cur.size());
    for (int32_t k = 0; k < iterations; ++k) {
#pragma omp parallel if (cur.size() >= kParallelMinVoxels)
        {
            // rowSums is scratch that PlaneBoxSums overwrites, so each thread allocates its own
            // copy for its slices.
            std::vector<uint8_t> rowSums(slice);
#pragma omp for schedule(static)
            for (int32_t z = 0; z < depth; ++z)
                PlaneBoxSums(cur.data() + size_t(z) * slice, width, height, rowSums.data(), box.data() + size_t(z) * slice);
        }
        // cur is only rewritten slice by slice after its box sums exist, so it can be updated in place.
#pragma omp parallel for schedule(static) if (cur.size() >= kParallelMinVoxels)
        for (int32_t z = 0; z < depth; ++z) {
            const uint8_t* mid = box.data() + size_t(z) * slice;
            // A null pointer stands for the missing slice beyond the first or last, which counts
            // as 0.
            const uint8_t* up = z > 0 ? mid - slice : nullptr;
            const uint8_t* down = z + 1 < depth ? mid + slice : nullptr;
            uint8_t* c = cur.data() + size_t(z) * slice;
            if (up && down) {
                // The 3x3x3 sum is at most 27, so the inner uint8_t cast cannot wrap; after
                // removing the centre, 13 or more of the 26 neighbours set the voxel, so a 13-13
                // tie sets it.
                for (size_t i = 0; i < slice; ++i) c[i] = uint8_t(uint8_t(mid[i] + up[i] + down[i] - c[i]) >= 13);
            } else {
                const uint8_t* other = up ? up : down;  // one neighbour slice, or none when depth is 1
                for (size_t i = 0; i < slice; ++i)
                    c[i] = uint8_t(uint8_t(mid[i] + (other ? other[i] : 0) - c[i]) >= 13);
            }
        }
    }
}

}  // namespace

void Smoothing(int32_t group, const ModifyParams& p, bool pushUndo) {
    volume::Volume& vol = volume::CurrentVolume();
    // An invalid group returns before any undo snapshot is pushed, so it leaves no undo entry.
    if (!vol.ValidGroup(group) || group >= volume::MaxMaskGroups) return;
    if (pushUndo) volume::PushUndoSnapshot();
    if (vol.IsLoaded()) {
        const SliceRange range = ModifySliceRange(p);
        const size_t offset = size_t(range.z0) * vol.SliceSize();
        const size_t count = size_t(range.z1 - range.z0) * vol.SliceSize();
        const uint8_t t = uint8_t(1u << group);
        std::vector<uint8_t> cur(count);
        // The group's bit becomes a 0/1 value so that the box sums count member voxels directly.
        for (size_t i = 0; i < count; ++i) cur[i] = uint8_t((vol.editMask[offset + i] & t) != 0);
        const int32_t iterations = SmoothingIterations(p.amount);
        // sliceOnly votes among the 8 neighbours in the plane; otherwise the vote is among the 26
        // neighbours in 3D.
        if (p.sliceOnly) SmoothPlane(cur, vol.width, vol.height, iterations);
        else SmoothVolume(cur, vol.width, vol.height, vol.depth, iterations);
        WriteModifySlices(group, p, cur.data(), range.z0, range.z1);
    }
    volume::MarkModified();
}

}  // namespace tools
