/*
 * Carries labels from a work grid back to volume voxels and merges them into the edit mask.
 * ResampleLabelsNearest gives each volume voxel a grid label, TargetBits maps each label to one
 * mask bit, and MergeLabels combines those bits into the mask by the apply mode; ApplyLabelsToMask
 * chains the last two over the current volume.
 */
#include "ai/label_writeback.h"

#include <algorithm>

#include "volume/volume_state.h"

namespace ai {

std::vector<uint16_t> ResampleLabelsNearest(const std::vector<uint16_t>& labels, const std::array<int32_t, 3>& gridSize,
                                            const GridGeometry& geometry, const std::array<int32_t, 3>& volumeSize) {
    const size_t volumeCount = size_t(volumeSize[0]) * size_t(volumeSize[1]) * size_t(volumeSize[2]);
    std::vector<uint16_t> out(volumeCount, 0);
    const size_t gridCount = size_t(gridSize[0]) * size_t(gridSize[1]) * size_t(gridSize[2]);
    // Empty sizes or too few labels give an all-zero, unlabelled volume instead of reading past
    // the grid.
    if (volumeCount == 0 || gridCount == 0 || labels.size() < gridCount) return out;

    // Grid axis i runs along volume axis t[i]; the transposed volume has size n[t[i]] there.
    // offset[a][v]: what volume coordinate v along axis a adds to the grid's linear index.
    const std::array<size_t, 3> gridStride{1, size_t(gridSize[0]), size_t(gridSize[0]) * size_t(gridSize[1])};
    std::array<std::vector<size_t>, 3> offset;
    for (size_t i = 0; i < 3; ++i) {
        const size_t a = size_t(geometry.transpose[i]);
        const int32_t n = volumeSize[a], g = gridSize[i];
        offset[a].resize(size_t(n));
        for (int32_t v = 0; v < n; ++v) {
            // Nearest grid cell by proportion: with n = 10 and g = 4, voxel v = 7 gives 2.8, so s
            // = 2; on mirrored grid axes 0 and 1 it becomes 4 - 1 - 2 = 1.
            int32_t s = int32_t(float(v) * float(g) / float(n));
            s = std::clamp(s, 0, g - 1);
            if (geometry.mirror && i < 2) s = g - 1 - s;
            offset[a][size_t(v)] = size_t(s) * gridStride[i];
        }
    }
    // The per-axis offsets add up to a voxel's grid index, so the inner loop only adds and looks
    // up; out is filled x fastest.
    size_t k = 0;
    for (int32_t z = 0; z < volumeSize[2]; ++z)
        for (int32_t y = 0; y < volumeSize[1]; ++y) {
            const size_t base = offset[2][size_t(z)] + offset[1][size_t(y)];
            const size_t* ox = offset[0].data();
            for (int32_t x = 0; x < volumeSize[0]; ++x) out[k++] = labels[base + ox[x]];
        }
    return out;
}

std::vector<uint8_t> TargetBits(const std::vector<ClassMapEntry>& classMap) {
    std::vector<uint8_t> bits(classMap.size(), 0);
    for (size_t l = 0; l < classMap.size(); ++l) {
        const int32_t g = classMap[l].targetGroup;
        // Group g sets bit g - 1, so group 3 writes 4; a group outside 1..MaxMaskGroups leaves the
        // label without a bit.
        if (g >= 1 && g <= volume::MaxMaskGroups) bits[l] = uint8_t(1u << (g - 1));
    }
    return bits;
}

void MergeLabels(volume::Volume& vol, const uint16_t* labels, size_t count, size_t first,
                 const std::vector<uint8_t>& targetBits, int32_t applyMode) {
    if (first >= vol.editMask.size()) return;
    // A label run longer than the rest of the mask stops at its end.
    count = std::min(count, vol.editMask.size() - first);
    const uint8_t visible = vol.visibleBits();
    uint8_t* mask = vol.editMask.data() + first;
    const size_t classes = targetBits.size();
    for (size_t i = 0; i < count; ++i) {
        const size_t l = labels[i];
        // Labels beyond the class map count as having no target.
        if (l >= classes || targetBits[l] == 0) continue;
        mask[i] = volume::MergeApplyMode(mask[i], targetBits[l], visible, applyMode);
    }
}

void ApplyLabelsToMask(const std::vector<uint16_t>& labels) {
    volume::Volume& vol = volume::CurrentVolume();
    MergeLabels(vol, labels.data(), labels.size(), 0, TargetBits(AiDialogModel().classMap), volume::Viewer().applyMode);
}

}  // namespace ai
