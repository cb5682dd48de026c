/*
 * Stamps a filled disc onto one slice of the volume's edit mask, setting or clearing group bits
 * voxel by voxel.
 */
#include "volume/brush.h"

#include <algorithm>

#include "volume/volume_state.h"

namespace volume {

// For an empty volume with depth 0, the upper bound becomes 0, so the result is 0.
int32_t BrushSlice() { return std::clamp(Viewer().currentSlice, 0, std::max(CurrentVolume().depth - 1, 0)); }

bool StampBrush(int32_t cx, int32_t cy, bool erase) {
    Volume& vol = CurrentVolume();
    const ViewerState& vs = Viewer();
    if (!vol.IsLoaded()) return false;
    const int32_t k = vs.UsableSelection(vol.GroupCount());
    const bool eraseAll = erase && vs.eraseScope == int32_t(EraseScope::All);
    if (k < 0 && !eraseAll) return false;
    const uint8_t V = vol.visibleBits();
    // Group k owns bit 1 << k. Erase All clears every visible bit instead.
    const uint8_t t = k >= 0 ? uint8_t(1u << k) : 0;
    const uint8_t clear = eraseAll ? V : t;
    const int64_t r = std::clamp(vs.brushRadius, MinBrushRadius, MaxBrushRadius);
    const int32_t z = BrushSlice();
    CoverUndoSlices(z, z + 1);
    uint8_t* slice = vol.editMask.data() + size_t(z) * vol.SliceSize();
    // The loop bounds are clipped to the slice, so a disc near an edge is cut off rather than
    // wrapped.
    for (int64_t y = std::max<int64_t>(cy - r, 0); y <= std::min<int64_t>(cy + r, vol.height - 1); ++y) {
        const int64_t dy = y - cy;
        uint8_t* row = slice + size_t(y) * size_t(vol.width);
        for (int64_t x = std::max<int64_t>(cx - r, 0); x <= std::min<int64_t>(cx + r, vol.width - 1); ++x) {
            const int64_t dx = x - cx;
            // The test uses 64-bit squared distance: with r = 2, the voxel at (2, 0) is inside (4
            // ≤ 4) but (2, 1) is not (5 > 4).
            if (dx * dx + dy * dy > r * r) continue;
            row[x] = erase ? uint8_t(row[x] & ~clear) : MergeApplyMode(row[x], t, V, vs.applyMode);
        }
    }
    return true;
}

}  // namespace volume
