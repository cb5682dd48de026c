// Solidify: fills the cavities of a group, in 3D (background not connected to the volume's faces)
// or slice by slice (4-connected holes up to a size).

#include <vector>

#include "tools/parallel_size.h"
#include "tools/modify.h"
#include "tools/run_labels.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace tools {
namespace {

// Members (1) plus the background components that do not touch the border; in 2D (depth 1) only
// the slice's four edges count as border.
std::vector<uint8_t> FillEnclosed(const uint8_t* mask, int32_t width, int32_t height, int32_t depth, uint8_t bit,
                                  int connectivity, bool planar, int64_t holeLimit) {
    const size_t slice = size_t(width) * size_t(height);
    std::vector<uint8_t> result(slice * size_t(depth), 1);
    const RunLabels bg = LabelRuns(mask, width, height, depth, bit, false, connectivity);
    std::vector<uint8_t> open(bg.sizes.size(), 0);
    for (size_t i = 0; i < bg.runs.size(); ++i) {
        const VoxelRun& r = bg.runs[i];
        const bool border = r.x0 == 0 || r.x1 == width - 1 || r.y == 0 || r.y == height - 1 ||
                            (!planar && (r.z == 0 || r.z == depth - 1));
        if (border) open[size_t(bg.component[i])] = 1;
    }
    for (size_t c = 0; c < open.size(); ++c)
        if (holeLimit >= 0 && bg.sizes[c] > holeLimit) open[c] = 1;
    for (size_t i = 0; i < bg.runs.size(); ++i) {
        if (!open[size_t(bg.component[i])]) continue;
        const VoxelRun& r = bg.runs[i];
        uint8_t* row = result.data() + size_t(r.z) * slice + size_t(r.y) * size_t(width);
        std::fill(row + r.x0, row + r.x1 + 1, uint8_t(0));
    }
    return result;
}

std::vector<uint8_t> FillSlice(const volume::Volume& vol, int32_t group, int32_t amount, int32_t z) {
    return FillEnclosed(vol.editMask.data() + size_t(z) * vol.SliceSize(), vol.width, vol.height, 1,
                        uint8_t(1u << group), 6, true, SliceFillHoleLimit(amount));
}

}  // namespace

void SliceFill(int32_t group, const ModifyParams& p, int32_t z) {
    const volume::Volume& vol = volume::CurrentVolume();
    if (!vol.ValidGroup(group) || group >= volume::MaxMaskGroups || !vol.IsLoaded() || z < 0 || z >= vol.depth) return;
    const std::vector<uint8_t> filled = FillSlice(vol, group, p.amount, z);
    WriteModifySlices(group, p, filled.data(), z, z + 1);
}

void Solidify(int32_t group, const ModifyParams& p, bool pushUndo) {
    volume::Volume& vol = volume::CurrentVolume();
    if (!vol.ValidGroup(group) || group >= volume::MaxMaskGroups) return;
    if (pushUndo) volume::PushUndoSnapshot();
    if (vol.IsLoaded()) {
        if (p.sliceOnly) {
            SliceFill(group, p, ModifySliceRange(p).z0);
        } else if (p.amount == SolidifyEveryHole) {
            // Every slice on its own; a slice's fill reads and writes only that slice, so the
            // slices can be filled side by side and written together.
            std::vector<uint8_t> result(vol.editMask.size());
            const size_t slice = vol.SliceSize();
#pragma omp parallel for schedule(dynamic, 1) if (result.size() >= kParallelMinVoxels)
            for (int32_t z = 0; z < vol.depth; ++z) {
                const std::vector<uint8_t> filled = FillSlice(vol, group, p.amount, z);
                std::copy(filled.begin(), filled.end(), result.begin() + std::ptrdiff_t(size_t(z) * slice));
            }
            WriteModifySlices(group, p, result.data(), 0, vol.depth);
        } else {
            const std::vector<uint8_t> filled = FillEnclosed(vol.editMask.data(), vol.width, vol.height, vol.depth,
                                                             uint8_t(1u << group), SolidifyConnectivity(p.amount),
                                                             false, -1);
            WriteModifySlices(group, p, filled.data(), 0, vol.depth);
        }
    }
    volume::MarkModified();
}

}  // namespace tools
