/*
 * Turns the slice viewer's pointer and key events into changes of the shared ThresholdToolState
 * and calls to ApplyThreshold. A press sets the disc centre and the last stamp, then applies one
 * stamp with undo. A drag plans stamps from that last stamp to the pointer and applies each
 * without undo. Hover only moves the preview disc. The key handlers record when a press began, so
 * that AdjustByKey can choose its step. StepPreviewAlpha and PreviewOf drive the preview tint.
 */
#include "tools/threshold_input.h"

#include "tools/threshold_range.h"
#include "volume/volume_state.h"

namespace tools {
namespace {

// Stamping happens only while the threshold tool is active in current-slice scope.
bool SliceScope() {
    return volume::Viewer().toolMode == volume::ToolMode::Threshold &&
           ThresholdTool().scope == ThresholdScope::CurrentSlice;
}

}  // namespace

bool ThresholdPress(VoxelPoint p) {
    const int32_t k = volume::VisibleSelectedGroup();
    if (!SliceScope() || k < 0) return false;
    ThresholdToolState& t = ThresholdTool();
    // Setting the last stamp here makes the next drag measure its distance from this press.
    t.discX = t.lastStampX = p.x;
    t.discY = t.lastStampY = p.y;
    // The press carries the undo snapshot; the drag's stamps pass false and reuse it.
    ApplyThreshold(k, InteractiveThresholdParams(), true);
    return true;
}

void ThresholdDrag(VoxelPoint p) {
    const int32_t k = volume::VisibleSelectedGroup();
    if (k < 0 || !SliceScope()) return;
    ThresholdToolState& t = ThresholdTool();
    const auto stamps = PlanDragStamps({t.lastStampX, t.lastStampY}, p);
    // Nothing happens for a move under 4 voxels, and lastStamp stays put, so small moves add up
    // until one is far enough.
    if (stamps.empty()) return;
    for (const VoxelPoint& s : stamps) {
        t.discX = s.x;
        t.discY = s.y;
        ApplyThreshold(k, InteractiveThresholdParams(), false);
    }
    // The last stamp moves to the pointer, which is the final planned stamp.
    t.lastStampX = p.x;
    t.lastStampY = p.y;
}

void ThresholdHover(VoxelPoint p) {
    ThresholdToolState& t = ThresholdTool();
    t.discX = p.x;
    t.discY = p.y;
    t.previewOn = true;
}

void ThresholdKey(int direction, bool autoRepeat, uint64_t nowMs) {
    ThresholdToolState& t = ThresholdTool();
    // A fresh press, or a repeat with no recorded start, restarts the clock; repeats keep the
    // start, so the held time grows.
    if (!autoRepeat || t.keyDownSinceMs < 0) t.keyDownSinceMs = int64_t(nowMs);
    const volume::Volume& vol = volume::CurrentVolume();
    // Example: a repeat 1200 ms after the press gives a held time of 1200, so the step is 10.
    AdjustByKey(t, direction, int64_t(nowMs) - t.keyDownSinceMs, vol.dataMin, vol.dataMax);
    if (volume::Viewer().UsableSelection(vol.GroupCount()) >= 0) t.previewOn = true;
}

void ThresholdKeyReleased(bool autoRepeat) {
    // Releases from auto-repeat are ignored, so the press's start time survives until the real
    // release.
    if (!autoRepeat) ThresholdTool().keyDownSinceMs = -1;
}

void StepPreviewAlpha(ThresholdToolState& t) {
    // Sixteen float steps of 0.05 may land a hair below 0.8; the tolerance keeps the turn on time.
    constexpr float slack = 1e-4f;
    // Once the alpha is inside 0.2..0.8 it swings between the two ends, and each end is set
    // exactly when reached, so rounding errors do not build up.
    if (t.previewRising) {
        t.previewAlpha += 0.05f;
        if (t.previewAlpha >= 0.8f - slack) {
            t.previewAlpha = 0.8f;
            t.previewRising = false;
        }
    } else {
        t.previewAlpha -= 0.05f;
        if (t.previewAlpha <= 0.2f + slack) {
            t.previewAlpha = 0.2f;
            t.previewRising = true;
        }
    }
}

volume::ThresholdPreview PreviewOf(const ThresholdToolState& t) {
    return {t.previewOn, t.previewAlpha, t.scope == ThresholdScope::CurrentSlice, t.discX, t.discY, t.low, t.high};
}

}  // namespace tools
