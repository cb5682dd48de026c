// Closing: dilation then erosion with a ball (or a disc on one slice). The erosion counts offsets
// outside the volume as set, as if the group went on beyond the face: a closing only ever adds,
// so a structure that reaches a face keeps its voxels there.

#include <vector>

#include "tools/ball_reach.h"
#include "tools/modify.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace tools {

void Closing(int32_t group, const ModifyParams& p, bool pushUndo) {
    volume::Volume& vol = volume::CurrentVolume();
    if (!vol.ValidGroup(group) || group >= volume::MaxMaskGroups) return;
    if (pushUndo) volume::PushUndoSnapshot();
    if (vol.IsLoaded()) {
        const int32_t r = ClosingRadius(p.amount);
        const SliceRange range = ModifySliceRange(p);
        const int32_t slices = range.z1 - range.z0;
        const size_t offset = size_t(range.z0) * vol.SliceSize();
        const size_t count = size_t(slices) * vol.SliceSize();
        std::vector<uint8_t> dilated(count), closed(count);
        const uint8_t t = uint8_t(1u << group);
        BallReach({vol.editMask.data() + offset, t, true, false}, vol.width, vol.height, slices, r, !p.sliceOnly, false,
                  dilated.data());
        BallReach({dilated.data(), 1, false, false}, vol.width, vol.height, slices, r, !p.sliceOnly, true, closed.data());
        WriteModifySlices(group, p, closed.data(), range.z0, range.z1);
    }
    volume::MarkModified();
}

}  // namespace tools
