/*
 * Adds voxels to one mask group by an intensity test, under one of five merge rules, over the
 * whole volume or over a disc on the current slice. MergeRun is instantiated for every kind and
 * mode pair, so its inner loop has no branch on either. PickRun maps the runtime values to one of
 * these instantiations. ApplyThreshold records undo, then runs that instantiation on each slice or
 * on each row of the disc. ThresholdTool holds the interactive state shared with the input and
 * range code. PlanDragStamps places the stamp centres along a drag.
 */
#include "tools/threshold.h"

#include <algorithm>
#include <cmath>

#include "volume/document.h"
#include "volume/volume_state.h"

namespace tools {
namespace {

// One merge pass over `count` voxels; templated so the test and the merge compile branch-free.
template <int Kind, int Mode>
void MergeRun(const float* v, uint8_t* m, size_t count, float low, float high, uint8_t t, uint8_t V) {
    // Kind 0 passes the inclusive band low..high, kind 1 only tests x >= low, and kind 2 only
    // tests x <= high.
    for (size_t i = 0; i < count; ++i) {
        const float x = v[i];
        bool pass;
        if constexpr (Kind == 0) pass = low <= x && x <= high;
        else if constexpr (Kind == 1) pass = x >= low;
        else pass = x <= high;
        const uint8_t old = m[i];
        uint8_t merged;
        // V holds the visible groups' bits. Mode 0 adds only voxels in no visible group. Mode 1
        // always adds. Mode 2 clears the visible bits, then adds. Mode 3 adds only voxels already
        // in a visible group. Mode 4 does the same, but replaces their visible bits with t.
        if constexpr (Mode == 0) merged = (old & V) == 0 ? uint8_t(old | t) : old;
        else if constexpr (Mode == 1) merged = uint8_t(old | t);
        else if constexpr (Mode == 2) merged = uint8_t((old & ~V) | t);
        else if constexpr (Mode == 3) merged = (old & V) != 0 ? uint8_t(old | t) : old;
        else merged = (old & V) != 0 ? uint8_t((old & ~V) | t) : old;
        // A voxel that fails the test keeps its bits unchanged, so a threshold never removes
        // anything.
        m[i] = pass ? merged : old;
    }
}

using RunFn = void (*)(const float*, uint8_t*, size_t, float, float, uint8_t, uint8_t);

// Any mode outside 0..4 yields nullptr.
template <int Kind>
RunFn PickMode(int32_t mode) {
    switch (mode) {
    case 0: return &MergeRun<Kind, 0>;
    case 1: return &MergeRun<Kind, 1>;
    case 2: return &MergeRun<Kind, 2>;
    case 3: return &MergeRun<Kind, 3>;
    case 4: return &MergeRun<Kind, 4>;
    default: return nullptr;
    }
}

// Any kind outside 0..2 yields nullptr; ApplyThreshold treats nullptr as a no-op.
RunFn PickRun(int32_t kind, int32_t mode) {
    switch (kind) {
    case 0: return PickMode<0>(mode);
    case 1: return PickMode<1>(mode);
    case 2: return PickMode<2>(mode);
    default: return nullptr;
    }
}

}  // namespace

// A function-local static, created on the first call and shared by the input and range code for
// the rest of the run.
ThresholdToolState& ThresholdTool() {
    static ThresholdToolState state;
    return state;
}

void ApplyThreshold(int32_t group, const ThresholdParams& p, bool pushUndo) {
    volume::Volume& vol = volume::CurrentVolume();
    if (!vol.ValidGroup(group) || !vol.groups[group].visible) return;
    const ThresholdToolState& tool = ThresholdTool();
    // With no data loaded, the full-volume path is taken, and the code below returns right after
    // the undo step.
    const bool fullVolume = tool.scope == ThresholdScope::FullVolume || !vol.IsLoaded();
    const int32_t stampZ = fullVolume ? 0 : std::clamp(volume::Viewer().currentSlice, 0, vol.depth - 1);
    // A stamp writes one slice only, so its snapshot holds just that slice.
    if (pushUndo) {
        // The snapshot is pushed before the early return, so an unknown kind or mode still records
        // an undo step and marks the volume modified.
        if (fullVolume) volume::PushUndoSnapshot();
        else volume::PushSliceUndoSnapshot(stampZ, stampZ + 1);
    }
    const uint8_t t = uint8_t(1u << group);
    const uint8_t V = vol.visibleBits();
    const RunFn run = PickRun(p.kind, p.mode);
    if (!vol.IsLoaded() || !run) {
        volume::MarkModified();
        return;
    }
    // Drag stamps push no snapshot of their own; the slices they write go to CoverUndoSlices
    // instead.
    if (!pushUndo) volume::CoverUndoSlices(stampZ, fullVolume ? vol.depth : stampZ + 1);
    const size_t slice = vol.SliceSize();
    if (fullVolume) {
        const int64_t depth = vol.depth;
#pragma omp parallel for schedule(static)
        // Each slice is a separate, non-overlapping span of voxels and mask, so the slices can run
        // in parallel.
        for (int64_t z = 0; z < depth; ++z)
            run(vol.voxels.data() + z * slice, vol.editMask.data() + z * slice, slice, p.low, p.high, t, V);
    } else {
        // A negative disc centre means the centre of the slice.
        const int64_t cx = tool.discX < 0 ? vol.width / 2 : tool.discX;
        const int64_t cy = tool.discY < 0 ? vol.height / 2 : tool.discY;
        const int64_t r = volume::Viewer().brushRadius;
        // The rows and columns inside the disc; the same voxels as testing each one by distance.
        for (int64_t y = std::max<int64_t>(0, cy - r); y <= std::min<int64_t>(vol.height - 1, cy + r); ++y) {
            // Largest half width h with h^2 <= r^2 - dy^2 (the square root, corrected for rounding).
            const int64_t room = r * r - (y - cy) * (y - cy);
            // Example: r = 5 and row offset 3 give room 16 and half 4, so the row spans cx - 4..cx
            // + 4. The two loops correct any rounding of the square root.
            int64_t half = int64_t(std::sqrt(double(room)));
            while (half * half > room) --half;
            while ((half + 1) * (half + 1) <= room) ++half;
            const int64_t x0 = std::max<int64_t>(cx - half, 0);
            const int64_t x1 = std::min<int64_t>(cx + half, vol.width - 1);
            // The span is empty when the disc lies wholly left or right of the slice.
            if (x0 > x1) continue;
            const size_t offset = size_t(stampZ) * slice + size_t(y) * size_t(vol.width) + size_t(x0);
            run(vol.voxels.data() + offset, vol.editMask.data() + offset, size_t(x1 - x0 + 1), p.low, p.high, t, V);
        }
    }
    volume::MarkModified();
}

ThresholdParams InteractiveThresholdParams() {
    const ThresholdToolState& tool = ThresholdTool();
    // The integer range is converted to float to match the voxel test.
    return {tool.currentKind, volume::Viewer().applyMode, float(tool.low), float(tool.high)};
}

std::vector<VoxelPoint> PlanDragStamps(VoxelPoint last, VoxelPoint current) {
    // A negative last position means no earlier stamp, so the only stamp is at current.
    if (last.x < 0 || last.y < 0) return {current};
    const int64_t dx = current.x - last.x, dy = current.y - last.y;
    const int64_t d2 = dx * dx + dy * dy;
    // A squared distance under 16 means less than 4 voxels; the caller then keeps its last stamp.
    if (d2 < 16) return {};
    // Example: dx = 10, dy = 0 gives d2 = 100, sqrt 10, 10 / 4 = 2, so n = 3, and the stamps fall
    // at offsets 3, 6 and 10 by integer division.
    const int64_t n = std::min<int64_t>(1 + int64_t(std::sqrt(double(d2))) / 4, 32);
    std::vector<VoxelPoint> stamps;
    stamps.reserve(size_t(n));
    for (int64_t k = 1; k <= n; ++k)
        stamps.push_back({int32_t(last.x + dx * k / n), int32_t(last.y + dy * k / n)});
    return stamps;
}

}  // namespace tools
