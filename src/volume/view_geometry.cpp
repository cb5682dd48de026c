/*
 * Maps window pixels to canvas units and canvas points to voxels, and updates the zoom, pan and
 * display adjustments held in a ViewerState. Each zoom or pan change ends in ClampPan, which keeps
 * the 512-unit view inside the scaled image.
 */
#include "volume/view_geometry.h"

#include <algorithm>

#include "platform/window_scale.h"

namespace volume {
namespace {

int32_t ScaledSize(int32_t size, float zoom) { return int32_t(float(size) * zoom); }

}  // namespace

float MinZoom(int32_t width, int32_t height) {
    const int32_t shorter = std::min(width, height);
    // Example: a 256 x 300 slice gives 512 / 256 = 2; an empty side gives 1 rather than dividing
    // by zero.
    return shorter > 0 ? float(ViewSize) / float(shorter) : 1.0f;
}

int32_t ToCanvas(int32_t windowPixels, float uiScale) { return int32_t(float(windowPixels) / uiScale); }

std::optional<VoxelPoint> VoxelAtCanvas(const ViewerState& vs, int32_t width, int32_t height, int32_t u, int32_t v) {
    if (u > ViewSize - 1 || v > ViewSize - 1) return std::nullopt;
    const int32_t X = u + vs.panX, Y = v + vs.panY;
    if (X < 0 || Y < 0 || X >= ScaledSize(width, vs.zoom) || Y >= ScaledSize(height, vs.zoom)) return std::nullopt;
    // Dividing the position in the scaled image by the zoom gives the voxel, e.g. X 37 at zoom 2
    // is x 18; the check below catches truncation landing on width or height.
    const int32_t x = int32_t(float(X) / vs.zoom), y = int32_t(float(Y) / vs.zoom);
    if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
    return VoxelPoint{x, y};
}

void ResetViewForOpening(ViewerState& vs, int32_t width, int32_t height) {
    vs.uiScale = OpeningUiScale;
    ResetZoomAndPan(vs, width, height);
}

void ResetZoomAndPan(ViewerState& vs, int32_t width, int32_t height) {
    vs.zoom = MinZoom(width, height);
    vs.panX = vs.panY = 0;
}

void ClampPan(ViewerState& vs, int32_t width, int32_t height) {
    // Example: width 300 at zoom 2 scales to 600, so panX stays within 0..88; an image narrower
    // than the view is held at 0.
    vs.panX = std::clamp(vs.panX, 0, std::max(0, ScaledSize(width, vs.zoom) - ViewSize));
    vs.panY = std::clamp(vs.panY, 0, std::max(0, ScaledSize(height, vs.zoom) - ViewSize));
}

void ZoomAtPointer(ViewerState& vs, int32_t width, int32_t height, int32_t u, int32_t v, int wheelDelta) {
    // The pointer's image point in voxel units; the pan is recomputed from it after the zoom
    // changes so that point stays under the pointer. E.g. zoom 2, panX 100, u 50 gives 75, and at
    // zoom 2.2 panX becomes 115.
    const float px = float(vs.panX + u) / vs.zoom;
    const float py = float(vs.panY + v) / vs.zoom;
    if (wheelDelta < 0) vs.zoom = std::max(vs.zoom / 1.1f, MinZoom(width, height));
    // A volume narrower than 128 voxels opens above MaxZoom; zooming in must never shrink it.
    else vs.zoom = std::min(vs.zoom * 1.1f, std::max(MaxZoom, MinZoom(width, height)));
    vs.panX = int32_t(vs.zoom * px - float(u));
    vs.panY = int32_t(vs.zoom * py - float(v));
    ClampPan(vs, width, height);
}

void PanByDrag(ViewerState& vs, int32_t width, int32_t height, int32_t prevU, int32_t prevV, int32_t u, int32_t v) {
    vs.panX += prevU - u;
    vs.panY += prevV - v;
    ClampPan(vs, width, height);
}

void AdjustBrightnessContrast(ViewerState& vs, int32_t du, int32_t dv) {
    // Vertical drag moves brightness by 0.005 per unit and horizontal drag moves contrast by 0.01
    // per unit; e.g. du 50 adds 0.5 to contrast.
    vs.brightness = std::clamp(vs.brightness + float(dv) * 0.005f, -0.5f, 0.5f);
    vs.contrast = std::clamp(vs.contrast + float(du) * 0.01f, 0.2f, 3.0f);
}

void ResetBrightnessContrast(ViewerState& vs) {
    vs.brightness = 0.0f;
    vs.contrast = 1.0f;
}

float UiScaleForClient(int32_t clientWidth, int32_t clientHeight) {
    // The smaller ratio keeps the whole canvas in the client area; e.g. 1524 x 828 gives min(2,
    // 1.5) = 1.5.
    const float s = std::min(float(clientWidth) / float(CanvasWidth), float(clientHeight) / float(CanvasHeight));
    return std::clamp(s, 0.5f, 2.0f);
}

ClientSize AspectCorrectedClient(int32_t proposedWidth, int32_t proposedHeight) {
    const platform::FitSize fit = platform::AspectFit(proposedWidth, proposedHeight, CanvasWidth, CanvasHeight, 0.5f, 2.0f);
    return {fit.width, fit.height};
}

bool BrushOutlineShown(const ViewerState& vs, int32_t groupCount, bool thresholdSliceScope, bool modifySliceScope) {
    if (vs.UsableSelection(groupCount) < 0) return false;
    if (vs.pointerX < 0 || vs.pointerY < 0 || vs.pointerX > ViewSize - 1 || vs.pointerY > ViewSize - 1) return false;
    switch (vs.toolMode) {
    case ToolMode::Draw:
    case ToolMode::Erase: return true;
    case ToolMode::Threshold: return thresholdSliceScope;
    case ToolMode::Modify: return modifySliceScope;
    default: return false;
    }
}

// Example: radius 5 at zoom 2.5 draws a circle of 12 canvas units.
int32_t BrushOutlineRadius(const ViewerState& vs) { return int32_t(float(vs.brushRadius) * vs.zoom); }

}  // namespace volume
