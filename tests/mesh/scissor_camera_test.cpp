// The scissor's projection and outline test on a synthetic camera, the cut itself, the camera
// moves of the viewer and the tool panel's Confirm.

#include <gtest/gtest.h>

#include <cmath>

#include "common/volume_builders.h"
#include "mesh/mesh_camera.h"
#include "mesh/mesh_tools_panel.h"
#include "mesh/scissor.h"
#include "mesh_test_support.h"
#include "volume/document.h"
#include "volume/volume_state.h"

using namespace mesh;

namespace {

// Looks down -z at the volume; x and y map linearly onto a 200 x 100 picture: world x 0..20 ->
// pixels 0..200, world y 0..10 -> pixels 100..0 (screen y grows downwards).
ScissorView SyntheticCamera() {
    ScissorView v;
    const double view[16] = {1, 0, 0, -10, 0, 1, 0, -5, 0, 0, 1, -50, 0, 0, 0, 1};
    // An orthographic projection scaled by a w of 2 to check the division by w.
    const double projection[16] = {0.2, 0, 0, 0, 0, 0.4, 0, 0, 0, 0, -0.01, 0, 0, 0, 0, 2};
    std::copy(view, view + 16, v.view);
    std::copy(projection, projection + 16, v.projection);
    v.width = 200;
    v.height = 100;
    return v;
}

std::vector<ScreenPoint> Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

double Length(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
Vec3 Minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

TEST(Scissor, EvenOddRuleWithHalfOpenEdges) {
    const std::vector<ScreenPoint> square = Rect(10, 10, 20, 20);
    // A concave U: the notch between the arms is outside.
    const std::vector<ScreenPoint> u = {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}};
    struct Case {
        const char* what;
        const std::vector<ScreenPoint>& outline;
        float x, y;
        bool inside;
    } cases[] = {
        {"centre", square, 15, 15, true},
        {"left of it", square, 5, 15, false},
        {"on the top edge (a.y <= py)", square, 15, 10, true},
        {"on the bottom edge (py < b.y fails)", square, 15, 20, false},
        {"on the left edge", square, 10, 15, true},
        {"on the right edge", square, 20, 15, false},
        {"in an arm of the U", u, 5, 20, true},
        {"in the notch of the U", u, 15, 20, false},
        {"below the U's bar", u, 15, 5, true},
    };
    for (const Case& c : cases) EXPECT_EQ(InsideOutline(c.outline, c.x, c.y), c.inside) << c.what;
}

TEST(Scissor, ProjectionUsesBothMatricesAndTheDivisionByW) {
    const ScissorView cam = SyntheticCamera();
    struct Case {
        double x, y;
        int px, py;
    } cases[] = {{10, 5, 100, 50}, {0, 0, 0, 100}, {15, 7.5, 150, 25}, {19.95, 0.05, 199, 99}};
    for (const Case& c : cases) {
        const ScreenPoint p = ProjectPoint(cam, c.x, c.y, 3.0);
        EXPECT_EQ(p.x, c.px) << c.x;
        EXPECT_EQ(p.y, c.py) << c.y;
    }
}

TEST(Scissor, CutMaskClearsOnlyTargetBitsInsideTheOutline) {
    // 20 x 10 x 6 voxels of spacing 1 x 1 x 2, every voxel in groups 0 and 1.
    const int w = 20, h = 10, d = 6;
    std::vector<uint8_t> mask(size_t(w) * h * d, 3);
    const double spacing[3] = {1, 1, 2};
    // Pixels 50..100 in x are world x 5..10, pixels 0..50 in y are world y 5..10.
    const uint64_t changed = CutMask(mask.data(), w, h, d, spacing, SyntheticCamera(), Rect(50, 0, 100, 50), 1);
    uint64_t expected = 0;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside = x >= 5 && x < 10 && y > 5;  // py = 100 - 10y, inside when 0 <= py < 50
                expected += inside;
                ASSERT_EQ(mask[(size_t(z) * h + y) * w + x], inside ? 2 : 3) << x << "," << y << "," << z;
            }
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(CutMask(mask.data(), w, h, d, spacing, SyntheticCamera(), Rect(50, 0, 100, 50), 1), 0u) << "already cut";
}

class ScissorOnVolume : public mesh_testing::MeshFixture {};

TEST_F(ScissorOnVolume, NothingChangesForUnusableOutlines) {
    testing_support::InstallVolume(20, 10, 6, {"A", "B"});
    volume::CurrentVolume().spacingZ = 2.0f;
    mesh_testing::FillBox(0, 0, 0, 19, 9, 5, 3);
    GenerateGroupMeshes();
    const std::vector<uint8_t> before = volume::CurrentVolume().editMask;
    const ScissorView cam = SyntheticCamera();
    struct Case {
        const char* what;
        std::vector<ScreenPoint> outline;
        uint8_t targets;
    } cases[] = {
        {"two points", {{0, 0}, {150, 90}}, 1},
        {"no target group", Rect(10, 10, 150, 90), 0},
        {"every point outside the picture", Rect(-50, -50, -10, -10), 1},
        {"outside, though around the picture", Rect(-10, -10, 300, 300), 1},
        {"on the picture, over no voxel of the group", Rect(0, 0, 3, 3), 4},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ApplyScissor(cam, c.outline, c.targets)) << c.what;
        EXPECT_EQ(volume::CurrentVolume().editMask, before) << c.what;
        EXPECT_TRUE(Meshes().undo.empty()) << c.what << ": no undo step for a cut that removed nothing";
    }
    EXPECT_FALSE(volume::CurrentDocument().stateModified);

    ASSERT_TRUE(ApplyScissor(cam, Rect(50, 0, 100, 50), 2));
    EXPECT_EQ(Meshes().undo.size(), 1u);
    EXPECT_TRUE(volume::CurrentDocument().stateModified);
    ASSERT_TRUE(UndoMeshEdit());
    EXPECT_EQ(volume::CurrentVolume().editMask, before);
}

// A slice stamp keeps only its slice in the newest undo snapshot; a cut and a mesh undo that
// follow change other slices too, so the viewer's Undo must still bring back the whole mask.
TEST_F(ScissorOnVolume, ViewerUndoAfterASliceEditAndACutRestoresTheWholeMask) {
    testing_support::InstallVolume(20, 10, 6, {"A", "B"});
    mesh_testing::FillBox(0, 0, 0, 19, 9, 5, 3);
    GenerateGroupMeshes();
    volume::Volume& v = volume::CurrentVolume();
    const std::vector<uint8_t> beforeStamp = v.editMask;
    const ScissorView cam = SyntheticCamera();

    volume::PushSliceUndoSnapshot(2, 3);
    v.editMask[v.SliceSize() * 2] = 0;  // the stamp's own write on slice 2
    ASSERT_TRUE(ApplyScissor(cam, Rect(50, 0, 100, 50), 1));
    ASSERT_TRUE(volume::Undo());
    EXPECT_EQ(v.editMask, beforeStamp) << "the cut's slices must come back too";

    volume::PushSliceUndoSnapshot(2, 3);
    v.editMask[v.SliceSize() * 2] = 0;
    ASSERT_TRUE(ApplyScissor(cam, Rect(50, 0, 100, 50), 1));
    const std::vector<uint8_t> afterStamp = [&] {
        std::vector<uint8_t> m = beforeStamp;
        m[v.SliceSize() * 2] = 0;
        return m;
    }();
    ASSERT_TRUE(UndoMeshEdit());
    EXPECT_EQ(v.editMask, afterStamp);
    ASSERT_TRUE(volume::Undo());
    EXPECT_EQ(v.editMask, beforeStamp) << "a mesh undo's mask write must be covered as well";
}

TEST(MeshCamera, WheelRotateAndPan) {
    const CameraPose start{{0, 0, 100}, {0, 0, 0}, {0, 1, 0}};
    EXPECT_NEAR(Length(ZoomCamera(start, 120).position), 100 / 1.1, 1e-9) << "a notch forward comes closer";
    EXPECT_NEAR(Length(ZoomCamera(start, -240).position), 100 * 1.21, 1e-9);

    // 180 pixels right turn the camera 90 degrees about the view-up: from +z to -x.
    const CameraPose turned = RotateCamera(start, 180, 0);
    EXPECT_NEAR(turned.position[0], -100, 1e-9);
    EXPECT_NEAR(turned.position[2], 0, 1e-9);
    const CameraPose tilted = RotateCamera(RotateCamera(start, 37, -23), -11, 64);
    EXPECT_NEAR(Length(tilted.position), 100, 1e-9) << "the distance to the focal point is kept";
    EXPECT_NEAR(Dot(tilted.viewUp, Minus(tilted.focalPoint, tilted.position)), 0, 1e-9) << "view-up stays orthogonal";
    EXPECT_NEAR(Length(tilted.viewUp), 1, 1e-12);

    const CameraPose panned = PanCamera(start, 10, 0);
    // 0.3% of the distance per pixel, against the drag, so the scene follows the mouse.
    EXPECT_NEAR(panned.position[0], -3, 1e-9);
    EXPECT_NEAR(panned.focalPoint[0], -3, 1e-9);
    EXPECT_NEAR(PanCamera(start, 0, 10).position[1], 3, 1e-9);
}

TEST_F(ScissorOnVolume, ToolPanelConfirmsOnlyInRangeWithARow) {
    testing_support::InstallVolume(12, 12, 8, {"A"});
    mesh_testing::FillBox(2, 2, 2, 9, 9, 5, 1);
    GenerateGroupMeshes();
    const vtkIdType before = Meshes().groupMeshes[0]->GetNumberOfPolys();
    MeshToolsPanel panel;
    panel.mode = MeshToolMode::Simplify;
    EXPECT_FALSE(panel.Confirm(50)) << "no selected row";
    panel.selectedRow = 0;
    EXPECT_FALSE(panel.Confirm(0));
    EXPECT_FALSE(panel.Confirm(100));
    panel.mode = MeshToolMode::View;
    EXPECT_FALSE(panel.Confirm(50));
    EXPECT_EQ(Meshes().groupMeshes[0]->GetNumberOfPolys(), before);
    panel.mode = MeshToolMode::Simplify;
    EXPECT_TRUE(panel.Confirm(50));
    EXPECT_LT(Meshes().groupMeshes[0]->GetNumberOfPolys(), before);

    struct Label {
        MeshToolMode mode;
        int position;
        const char* text;
    } labels[] = {{MeshToolMode::Simplify, 50, "50%"}, {MeshToolMode::Smooth, 7, "7"}, {MeshToolMode::FillHoles, 20, "10.0"},
                  {MeshToolMode::FillHoles, 1, "0.5"}};
    for (const Label& l : labels) EXPECT_EQ(PanelSliderLabel(l.mode, l.position), l.text);
}
