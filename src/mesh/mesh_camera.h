#pragma once
// How the mesh viewer's mouse moves the camera: rotate about the focal point, pan, wheel zoom.

#include <array>

namespace mesh {

using Vec3 = std::array<double, 3>;

struct CameraPose {
    Vec3 position{0, 0, 1};
    Vec3 focalPoint{0, 0, 0};
    Vec3 viewUp{0, 1, 0};
};

// Left drag by (dx, dy) pixels: half a degree per pixel about the screen's vertical axis, then
// its horizontal axis, both through the focal point; the distance to it is kept and the view-up
// turns along and is made orthogonal to the view direction.
CameraPose RotateCamera(const CameraPose& pose, int dx, int dy);
// Middle drag: moves position and focal point together, 0.3% of their distance per pixel.
CameraPose PanCamera(const CameraPose& pose, int dx, int dy);
// Wheel: the distance to the focal point times 1.1^(-delta/120); forward (positive) comes closer.
CameraPose ZoomCamera(const CameraPose& pose, int wheelDelta);

}  // namespace mesh
