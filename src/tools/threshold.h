#pragma once
// Threshold: adds to one mask group every voxel whose intensity passes a test, merged by an
// apply mode; either as disc stamps on the current slice or over the whole volume.

#include <cstdint>
#include <vector>

#include "volume/volume_types.h"

namespace tools {

enum class ThresholdKind : int32_t { Between = 0, AtLeast = 1, AtMost = 2 };
enum class ThresholdScope : int32_t { CurrentSlice = 0, FullVolume = 1 };
enum class AdjustTarget : int32_t { Min = 0, Max = 1 };

struct ThresholdParams {
    int32_t kind = 0;  // ThresholdKind value; others let nothing pass
    int32_t mode = 0;  // ApplyMode value; others change nothing
    float low = 0.0f;
    float high = 0.0f;
};

// Interactive state of the threshold tool; lives for the whole run.
struct ThresholdToolState {
    int32_t currentKind = 0;
    int32_t low = 0, high = 0;
    ThresholdScope scope = ThresholdScope::CurrentSlice;
    AdjustTarget adjustTarget = AdjustTarget::Min;
    bool previewOn = false;
    float previewAlpha = 0.0f;
    bool previewRising = true;
    int32_t discX = -1, discY = -1;            // stamp centre; negative = slice centre
    int32_t lastStampX = -1, lastStampY = -1;  // previous stamp of a drag
    int32_t popupX = 600, popupY = 300;        // screen position of the popup
    int64_t keyDownSinceMs = -1;               // first, non-repeated press of the held +/- key
};

ThresholdToolState& ThresholdTool();

// Adds the passing voxels to group `group` (0-based) under params.mode. In current-slice scope
// only the disc of brushRadius around the disc centre on the current slice is considered.
// Hidden or invalid groups: no effect. Does not repaint.
void ApplyThreshold(int32_t group, const ThresholdParams& params, bool pushUndo);

// Current kind, current apply mode and the interactive range.
ThresholdParams InteractiveThresholdParams();

using volume::VoxelPoint;

// Stamp centres for a drag from the last stamp to `current`: none when closer than 4 voxels,
// else evenly spaced points ending at `current`, at most 32. A negative `last` gives `current`.
std::vector<VoxelPoint> PlanDragStamps(VoxelPoint last, VoxelPoint current);

}  // namespace tools
