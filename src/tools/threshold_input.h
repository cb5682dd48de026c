#pragma once
// The threshold tool's own pointer and key handling in the slice viewer: disc stamps on a press
// and along a drag (current-slice scope), the preview disc following the pointer, the +/- keys
// and the preview's pulse. The viewer converts its input to voxels and calls these.

#include <cstdint>

#include "tools/threshold.h"
#include "volume/slice_render.h"

namespace tools {

// Left press on voxel p: one stamp, with an undo snapshot, on the visible selected group in
// current-slice scope. Returns whether it stamped.
bool ThresholdPress(VoxelPoint p);
// Left button held over voxel p: stamps every 4 voxels along the drag from the last stamp.
void ThresholdDrag(VoxelPoint p);
// The pointer over voxel p: the preview disc follows it and the preview shows.
void ThresholdHover(VoxelPoint p);

// A +/- key (direction +1 / -1): the adjust target moves by 1, by 10 once the key has been held
// for 1000 ms; auto-repeats of one press keep its start time. The preview shows when a group is
// selected.
void ThresholdKey(int direction, bool autoRepeat, uint64_t nowMs);
void ThresholdKeyReleased(bool autoRepeat);

// One 200 ms tick of the threshold preview's pulse between 0.2 and 0.8.
void StepPreviewAlpha(ThresholdToolState& t);
// What the slice picture tints for this tool state.
volume::ThresholdPreview PreviewOf(const ThresholdToolState& t);

}  // namespace tools
