#pragma once
// The scissor: removes from the chosen groups every voxel whose projection onto the screen falls
// inside an outline drawn over the 3D view.

#include <cstdint>
#include <vector>

namespace mesh {

struct ScreenPoint {
    int32_t x = 0, y = 0;  // client pixels, y downwards
};

// What the view looked like when the outline was drawn: the camera's view and projection
// matrices (row-major, column vectors) and the render window's size.
struct ScissorView {
    double view[16] = {};
    double projection[16] = {};
    int32_t width = 0, height = 0;
};

// Even-odd rule over the closed outline, half-open in y (a.y <= py < b.y).
bool InsideOutline(const std::vector<ScreenPoint>& outline, float px, float py);

// Where voxel centre (x*sx, y*sy, z*sz) lands on the screen (truncated pixel coordinates).
ScreenPoint ProjectPoint(const ScissorView& view, double x, double y, double z);

// Clears `targetBits` from every voxel of `mask` (width*height*depth) that projects inside the
// outline; slices are split over the hardware threads. Returns how many voxels changed.
uint64_t CutMask(uint8_t* mask, int32_t width, int32_t height, int32_t depth, const double spacing[3],
                 const ScissorView& view, const std::vector<ScreenPoint>& outline, uint8_t targetBits);

// The whole scissor on the current volume: does nothing for an outline of fewer than 3 points,
// one with no point on the picture, or no target group. Otherwise takes a full mesh undo step,
// cuts, and when a voxel changed regenerates every group mesh and marks the state modified (an
// outline that removed nothing leaves no undo step behind). Returns whether the mask changed.
bool ApplyScissor(const ScissorView& view, const std::vector<ScreenPoint>& outline, uint8_t targetBits);

}  // namespace mesh
