/*
 * Builds ramp volumes whose voxel values equal their linear index and installs them through
 * SetVolume with named groups, throwing when the volume is refused.
 */
#include "common/volume_builders.h"

#include <algorithm>
#include <stdexcept>

#include "volume/volume_state.h"

namespace testing_support {

volume::VolumeData RampVolume(int32_t width, int32_t height, int32_t depth) {
    volume::VolumeData d;
    d.width = width;
    d.height = height;
    d.depth = depth;
    d.voxels.resize(size_t(width) * size_t(height) * size_t(depth));
    for (size_t i = 0; i < d.voxels.size(); ++i) d.voxels[i] = float(i);
    d.minValue = 0;
    // The window tops out at the voxel count, one above the largest value: a 2x2x1 volume holds
    // 0..3 with maxValue 4.
    d.maxValue = int32_t(d.voxels.size());
    return d;
}

void InstallVolume(int32_t width, int32_t height, int32_t depth, const std::vector<std::string>& groupNames,
                   const std::vector<int>& hidden) {
    volume::VolumeData d = RampVolume(width, height, depth);
    // Each group's second field is g % 8, so the group at index 9 gets 1; a group is visible
    // unless its index is in hidden.
    for (size_t g = 0; g < groupNames.size(); ++g)
        d.groups.push_back({groupNames[g], uint8_t(g % 8),
                            std::find(hidden.begin(), hidden.end(), int(g)) == hidden.end()});
    if (!volume::SetVolume(std::move(d))) throw std::logic_error("test volume refused");
}

}  // namespace testing_support
