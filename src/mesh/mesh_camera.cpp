/*
 * Turns mouse deltas into new camera poses with small vector helpers. Each function takes a pose
 * and returns a new one, and no state is shared between calls. Rotation first builds a screen
 * frame from the view direction and the view-up. It then turns the offset and the up vector with
 * Rodrigues' formula, restores the original distance and makes up orthogonal again.
 */
#include "mesh/mesh_camera.h"

#include <cmath>

namespace mesh {
namespace {

constexpr double Pi = 3.14159265358979323846;

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 Scale(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Normalised(const Vec3& a) {
    const double len = Length(a);
    return len > 0 ? Scale(a, 1.0 / len) : a;
}

// Rodrigues' rotation of v about the unit axis k.
Vec3 Rotate(const Vec3& v, const Vec3& k, double degrees) {
    const double t = degrees * Pi / 180.0, c = std::cos(t), s = std::sin(t);
    // The formula is v·cos t + (k×v)·sin t + k(k·v)(1−cos t); lengths are kept only when k is
    // unit. Example: v=(1,0,0), k=(0,0,1), 90° gives c=0, s=1, k×v=(0,1,0), so the result is
    // (0,1,0).
    return Add(Add(Scale(v, c), Scale(Cross(k, v), s)), Scale(k, Dot(k, v) * (1 - c)));
}

}  // namespace

CameraPose RotateCamera(const CameraPose& pose, int dx, int dy) {
    const Vec3& f = pose.focalPoint;
    const Vec3 offset = Sub(pose.position, f);
    const double distance = Length(offset);
    // d points from the camera to the focal point, r = d×up is the screen's horizontal axis, and a
    // = r×d is the screen's vertical axis, of unit length because d and r are unit and orthogonal.
    const Vec3 d = Normalised(Scale(offset, -1));
    const Vec3 r = Normalised(Cross(d, pose.viewUp));
    const Vec3 a = Cross(r, d);
    // The horizontal drag turns about the vertical axis a first, then the vertical drag turns
    // about r; dx=10 gives −5°.
    Vec3 o = Rotate(Rotate(offset, a, -0.5 * dx), r, -0.5 * dy);
    Vec3 up = Rotate(Rotate(pose.viewUp, a, -0.5 * dx), r, -0.5 * dy);
    // Rescaling to the measured distance stops the orbit radius drifting through rounding over
    // many drags.
    o = Scale(Normalised(o), distance);
    // Orthogonalise the view-up against the new view direction.
    const Vec3 dir = Normalised(Scale(o, -1));
    up = Normalised(Sub(up, Scale(dir, Dot(up, dir))));
    return {Add(f, o), f, up};
}

CameraPose PanCamera(const CameraPose& pose, int dx, int dy) {
    const Vec3 offset = Sub(pose.focalPoint, pose.position);
    const Vec3 d = Normalised(offset);
    Vec3 r = Cross(d, pose.viewUp);
    // Normalising is skipped when r is nearly zero (view-up close to the view direction), which
    // avoids dividing by a tiny length.
    if (Length(r) > 1e-8) r = Normalised(r);
    // Example: distance 100 and dx=10 give s=0.3, so both points move 3 units along −r.
    const double s = Length(offset) * 0.003;
    const Vec3 move = Sub(Scale(pose.viewUp, dy * s), Scale(r, dx * s));
    return {Add(pose.position, move), Add(pose.focalPoint, move), pose.viewUp};
}

CameraPose ZoomCamera(const CameraPose& pose, int wheelDelta) {
    // wheelDelta 120 gives 1.1^−1 ≈ 0.909 (about 9% closer); −240 gives 1.21.
    const double factor = std::pow(1.1, -wheelDelta / 120.0);
    const Vec3 offset = Sub(pose.position, pose.focalPoint);
    return {Add(pose.focalPoint, Scale(offset, factor)), pose.focalPoint, pose.viewUp};
}

}  // namespace mesh
