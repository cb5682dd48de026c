/*
 * Clears mask bits under an outline drawn on the screen. ApplyScissor checks the outline against
 * the current volume, copies the mask and passes it to CutMask. CutMask projects each voxel that
 * still has a target bit through the saved camera matrices with ProjectPoint, then tests that
 * pixel with InsideOutline. Slices are split into slabs across threads; each thread writes only
 * its own slices and adds its count to one atomic. Only a non-zero count leads to the undo step,
 * repaint and mesh rebuild.
 */
#include "mesh/scissor.h"

#include <algorithm>
#include <atomic>

#include "mesh/mesh_store.h"
#include "mesh/slab_threads.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace mesh {

bool InsideOutline(const std::vector<ScreenPoint>& outline, float px, float py) {
    bool inside = false;
    const size_t n = outline.size();
    for (size_t i = 0; i < n; ++i) {
        const float ax = float(outline[i].x), ay = float(outline[i].y);
        const float bx = float(outline[(i + 1) % n].x), by = float(outline[(i + 1) % n].y);
        // This casts a ray to the right. An edge counts only when py lies in its half-open y span,
        // which also skips horizontal edges, so the division never gets by == ay. For example,
        // take the square (0,0),(10,0),(10,10),(0,10) and the point (5,5): only the two vertical
        // edges span y 5, and only the one at x 10 lies right of px, so the point is inside.
        if (((ay <= py && py < by) || (by <= py && py < ay)) && px < (bx - ax) / (by - ay) * (py - ay) + ax)
            inside = !inside;
    }
    return inside;
}

ScreenPoint ProjectPoint(const ScissorView& view, double x, double y, double z) {
    const double in[4] = {x, y, z, 1.0};
    double eye[4], clip[4];
    for (int r = 0; r < 4; ++r)
        eye[r] = view.view[4 * r] * in[0] + view.view[4 * r + 1] * in[1] + view.view[4 * r + 2] * in[2] + view.view[4 * r + 3];
    for (int r = 0; r < 4; ++r)
        clip[r] = view.projection[4 * r] * eye[0] + view.projection[4 * r + 1] * eye[1] +
                  view.projection[4 * r + 2] * eye[2] + view.projection[4 * r + 3] * eye[3];
    // A zero w is replaced by 1e-5 so the division stays finite.
    const double w = clip[3] == 0.0 ? 1e-5 : clip[3];
    // Normalised x from -1 to 1 maps to 0 to width, and y is flipped because screen y grows
    // downwards; (0,0) lands at (width/2, height/2).
    return {int32_t((clip[0] / w * 0.5 + 0.5) * view.width), int32_t((0.5 - clip[1] / w * 0.5) * view.height)};
}

uint64_t CutMask(uint8_t* mask, int32_t width, int32_t height, int32_t depth, const double spacing[3],
                 const ScissorView& view, const std::vector<ScreenPoint>& outline, uint8_t targetBits) {
    if (!mask || outline.size() < 3 || targetBits == 0 || depth <= 0) return 0;
    const uint8_t keep = uint8_t(~targetBits);
    std::atomic<uint64_t> changed{0};
    RunOnSlabs(depth, WorkerCount(depth), [&](int, int32_t z0, int32_t z1) {
        uint64_t local = 0;
        for (int32_t z = z0; z < z1; ++z)
            for (int32_t y = 0; y < height; ++y) {
                uint8_t* row = mask + (size_t(z) * size_t(height) + size_t(y)) * size_t(width);
                for (int32_t x = 0; x < width; ++x) {
                    if ((row[x] & targetBits) == 0) continue;  // nothing to remove here
                    const ScreenPoint p = ProjectPoint(view, x * spacing[0], y * spacing[1], z * spacing[2]);
                    if (!InsideOutline(outline, float(p.x), float(p.y))) continue;
                    row[x] &= keep;
                    ++local;
                }
            }
        changed += local;
    });
    return changed;
}

bool ApplyScissor(const ScissorView& view, const std::vector<ScreenPoint>& outline, uint8_t targetBits) {
    if (outline.size() < 3 || targetBits == 0) return false;
    const bool onPicture = std::any_of(outline.begin(), outline.end(), [&](const ScreenPoint& p) {
        return p.x >= 0 && p.y >= 0 && p.x < view.width && p.y < view.height;
    });
    if (!onPicture) return false;
    volume::Volume& v = volume::CurrentVolume();
    if (v.editMask.empty() || v.editMask.size() != v.SliceSize() * size_t(v.depth)) return false;
    // The cut may reach every slice; the viewer's newest undo snapshot may hold only some.
    volume::CoverUndoSlices(0, v.depth);
    // The copy is taken before the cut but pushed only after CutMask reports a change, so an
    // outline that removed nothing leaves the undo stack as it was.
    std::vector<uint8_t> before = v.editMask;
    const double spacing[3] = {v.spacingX, v.spacingY, v.spacingZ};
    if (CutMask(v.editMask.data(), v.width, v.height, v.depth, spacing, view, outline, targetBits) == 0) return false;
    PushFullUndo(std::move(before));
    // Runs only after a change: the 2D viewer is repainted, every group mesh is rebuilt from the
    // changed mask, then the state is marked modified.
    volume::RepaintViewer();
    GenerateGroupMeshes();
    volume::MarkModified();
    return true;
}

}  // namespace mesh
