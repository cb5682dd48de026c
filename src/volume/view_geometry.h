#pragma once
// Geometry of the slice viewer: the 762 x 552 logical canvas at UI scale s, the 512 x 512 image
// view in its top-left corner, zoom and pan of the image within it, and display adjustments.

#include <cstdint>
#include <optional>

#include "volume/viewer_state.h"

namespace volume {

inline constexpr int32_t CanvasWidth = 762;
inline constexpr int32_t CanvasHeight = 552;
inline constexpr int32_t ViewSize = 512;
inline constexpr float OpeningUiScale = 1.2f;
inline constexpr float MaxZoom = 4.0f;

// Smallest zoom: the shorter side fills the view.
float MinZoom(int32_t width, int32_t height);

// Canvas units from window pixels (divided by s, truncated toward zero).
int32_t ToCanvas(int32_t windowPixels, float uiScale);

// Voxel under canvas point (u, v), or nothing when the point is off the view or the image.
std::optional<VoxelPoint> VoxelAtCanvas(const ViewerState& vs, int32_t width, int32_t height, int32_t u, int32_t v);

// The state a newly opened viewer starts with: s 1.2, smallest zoom, no pan.
void ResetViewForOpening(ViewerState& vs, int32_t width, int32_t height);
// The opening zoom and no pan, the UI scale kept (it follows the window's size).
void ResetZoomAndPan(ViewerState& vs, int32_t width, int32_t height);

// Keeps the pan inside 0 .. max(0, trunc(size * zoom) - 512) on each axis.
void ClampPan(ViewerState& vs, int32_t width, int32_t height);

// Zoom step about the pointer at canvas (u, v); wheelDelta < 0 zooms out.
void ZoomAtPointer(ViewerState& vs, int32_t width, int32_t height, int32_t u, int32_t v, int wheelDelta);

// Middle-button drag from (prevU, prevV) to (u, v).
void PanByDrag(ViewerState& vs, int32_t width, int32_t height, int32_t prevU, int32_t prevV, int32_t u, int32_t v);

// Right-button drag by (du, dv) canvas units.
void AdjustBrightnessContrast(ViewerState& vs, int32_t du, int32_t dv);
void ResetBrightnessContrast(ViewerState& vs);

// UI scale for a client area of W x H window pixels.
float UiScaleForClient(int32_t clientWidth, int32_t clientHeight);

struct ClientSize {
    int32_t width, height;
    bool operator==(const ClientSize&) const = default;
};
// The client area a border drag settles on: the widest (w, round(w * 552 / 762)) that fits in the
// proposal, w within the UI scales 0.5 .. 2. A corrected size corrects to itself, so a size at
// the canvas's aspect, whoever set it, is never changed.
ClientSize AspectCorrectedClient(int32_t proposedWidth, int32_t proposedHeight);

// Whether the viewer draws the brush circle: a usable selection, the pointer in the view, and a
// tool that paints with a disc (draw, erase, or threshold/modify in current-slice scope).
bool BrushOutlineShown(const ViewerState& vs, int32_t groupCount, bool thresholdSliceScope, bool modifySliceScope);
// Radius of the brush circle in canvas units.
int32_t BrushOutlineRadius(const ViewerState& vs);

}  // namespace volume
