// The mesh viewer and its tool window on a real OpenGL view (needs an X server: xvfb-run).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QVTKOpenGLNativeWidget.h>
#include <QWheelEvent>

#include <cmath>

#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "mesh/mask_mesher.h"
#include "mesh/mesh_steps.h"
#include "mesh/mesh_store.h"
#include "mesh/ui/mesh_control_window.h"
#include "mesh/ui/mesh_editor_window.h"
#include "mesh/ui/mesh_plugins.h"
#include "volume/document.h"
#include "volume/viewer_plugins.h"
#include "volume/volume_state.h"

using namespace mesh;
using namespace mesh::ui;

namespace {

// Looks a control up by its object name "control" followed by the id, so 3001 finds "control3001"
// (Confirm). It returns null when no child of type T has that name, which the ASSERT_TRUE checks
// on the result catch.
template <typename T>
T* Control(QWidget* window, int id) {
    return window->findChild<T*>(QString("control%1").arg(id));
}

// Euclidean length of position minus focal point: one forward wheel notch should divide it by 1.1,
// and a rotating drag should keep it.
double Distance(const CameraPose& p) {
    double s = 0;
    for (int i = 0; i < 3; ++i) s += (p.position[i] - p.focalPoint[i]) * (p.position[i] - p.focalPoint[i]);
    return std::sqrt(s);
}

// sendEvent delivers the event synchronously, so the viewer's handler has finished when this
// returns. `button` is the button that changed and `held` the set still down after the event,
// which is why a release passes Qt::NoButton as held.
void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Draws an outline through `points` with the left button.
void Drag(QWidget* w, const std::vector<QPoint>& points) {
    // The press already places the first point, so the moves start at index 1 and the release
    // repeats the last point. A two-point list therefore gives an outline the scissor rejects.
    SendMouse(w, QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
    for (size_t i = 1; i < points.size(); ++i) SendMouse(w, QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
}

// Each test gets a fresh state fixture, an empty mesh store, the mesh plugins and a 30 x 30 x 20
// volume with two overlapping groups.
class MeshViewerTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        ResetMeshState();
        // Installed before any test calls volume::Plugins().openMeshNew or openMeshEdit, which the
        // tests expect to open the mesh viewer.
        InstallMeshPlugins();
        // 30 x 30 x 20: "Liver" a block through the middle, "Bone" a block beside it.
        testing_support::InstallVolume(30, 30, 20, {"Liver", "Bone"});
        volume::Volume& v = volume::CurrentVolume();
        // Liver sets bit 1 on x and y 5..24 and z 4..15, which is 20 * 20 * 12 = 4800 voxels. The
        // index is (z * 30 + y) * 30 + x because width and height are both 30.
        for (int z = 4; z < 16; ++z)
            for (int y = 5; y < 25; ++y)
                for (int x = 5; x < 25; ++x) v.editMask[(size_t(z) * 30 + y) * 30 + x] |= 1;
        // Bone sets bit 2 on 6 * 10 * 16 = 960 voxels. Inside z 4..15 this box lies within Liver,
        // so those voxels carry both bits (value 3).
        for (int z = 2; z < 18; ++z)
            for (int y = 10; y < 20; ++y)
                for (int x = 12; x < 18; ++x) v.editMask[(size_t(z) * 30 + y) * 30 + x] |= 2;
        // Clears the modified flag after the mask set-up, so each stateModified check sees only
        // what the viewer changed.
        volume::ClearModified();
    }
    void TearDown() override {
        // Deletes a viewer left open by a test, so the next test starts with CurrentMeshViewer()
        // null.
        if (MeshEditorWindow* viewer = CurrentMeshViewer()) delete viewer;
        ResetMeshState();
        StateFixture::TearDown();
    }
    // Uses EXPECT rather than ASSERT because ASSERT cannot return a value; callers follow with
    // ASSERT_TRUE. Waiting for exposure gives the OpenGL view a size before drags and clicks are
    // sent.
    MeshEditorWindow* OpenNew() {
        volume::Plugins().openMeshNew();
        MeshEditorWindow* viewer = CurrentMeshViewer();
        EXPECT_TRUE(viewer);
        if (viewer) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer));
        }
        return viewer;
    }
    // Narrowed to int32_t so the count compares with the other int32_t values and formats through
    // QString::arg like the tool window's labels.
    int32_t Triangles(int g) { return int32_t(Meshes().groupMeshes[size_t(g)]->GetNumberOfPolys()); }
};

}  // namespace

// Checks that Mesh New opens the viewer and the tool window, with one actor per group and the
// expected buttons, label texts and checkbox state.
TEST_F(MeshViewerTest, MeshNewOpensBothWindowsWithEveryControl) {
    MeshEditorWindow* viewer = OpenNew();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->objectName(), "MeshEditorWindow");
    EXPECT_EQ(viewer->windowTitle(), "Mesh Viewer");
    MeshControlWindow* tools = viewer->Tools();
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->objectName(), "MeshControlWindow");
    EXPECT_EQ(tools->windowTitle(), "Mesh Tools");
    // A fixed expected size for the tool window with the fixture's two groups.
    EXPECT_EQ(tools->size(), QSize(320, 2 * 25 + 134));
    EXPECT_TRUE(tools->isVisible());

    ASSERT_EQ(Meshes().groupMeshes.size(), 2u);
    EXPECT_EQ(viewer->Actors().size(), 2u);
    EXPECT_EQ(viewer->Renderer()->GetActors()->GetNumberOfItems(), 2);
    EXPECT_EQ(Control<QLabel>(tools, 6000)->text(), QString("Liver: %1 tris").arg(Triangles(0)));
    EXPECT_EQ(Control<QLabel>(tools, 6001)->text(), QString("Bone: %1 tris").arg(Triangles(1)));
    // The ids follow a scheme: 4000 + group for the checkboxes, 6000 + group for the labels,
    // 2001..2006 for the tools, 3001 and 3002 for Confirm and Cancel, and 5000 for Visualize.
    EXPECT_TRUE(Control<QCheckBox>(tools, 4000)->isChecked());
    struct Button {
        int id;
        const char* text;
        bool visible, enabled;
    } buttons[] = {{5000, "Visualize", true, true}, {2001, "Simplify", true, true}, {2002, "Smooth", true, true},
                   {2003, "Scissor", true, true},   {2004, "Fill Holes", true, true}, {2005, "Undo", true, false},
                   {2006, "Export", true, true},    {3001, "Confirm", false, true},  {3002, "Cancel", false, true}};
    // Confirm and Cancel start hidden until a panel opens, and Undo starts disabled while there is
    // nothing to undo.
    for (const Button& b : buttons) {
        QPushButton* button = Control<QPushButton>(tools, b.id);
        ASSERT_TRUE(button) << b.id;
        EXPECT_EQ(button->text(), b.text);
        EXPECT_EQ(button->isVisible(), b.visible) << b.text;
        EXPECT_EQ(button->isEnabled(), b.enabled) << b.text;
    }

    // With no row selected, Export adds exactly one entry, captioned "Export Mesh", to the
    // fixture's messages.
    QTest::mouseClick(Control<QPushButton>(tools, 2006), Qt::LeftButton);
    ASSERT_EQ(messages->entries.size(), 1u) << "Export without a selected row";
    EXPECT_EQ(messages->entries[0].caption, "Export Mesh");

    // Unchecking a group hides its actor.
    Control<QCheckBox>(tools, 4001)->setChecked(false);
    // Unchecking Bone removes its actor from the renderer, so one of the two remains.
    EXPECT_EQ(viewer->Renderer()->GetActors()->GetNumberOfItems(), 1);

    // Closing the tool window closes the viewer too.
    tools->close();
    // Runs the pending deferred deletions, so the closed windows are really destroyed before
    // CurrentMeshViewer() is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(CurrentMeshViewer());
    EXPECT_FALSE(Meshes().groupMeshes.empty()) << "the meshes stay after the viewer closes";
}

// Covers the Simplify panel's slider label, Confirm with and without a selected row, Cancel, the
// Fill Holes label, and Undo emptying back to a disabled button.
TEST_F(MeshViewerTest, PanelsRunOnTheSelectedRowAndUndo) {
    MeshEditorWindow* viewer = OpenNew();
    ASSERT_TRUE(viewer);
    MeshControlWindow* tools = viewer->Tools();
    const int32_t before = Triangles(0);

    QTest::mouseClick(Control<QPushButton>(tools, 2001), Qt::LeftButton);
    EXPECT_FALSE(Control<QPushButton>(tools, 2001)->isVisible());
    EXPECT_TRUE(Control<QSlider>(tools, 3020)->isVisible());
    EXPECT_EQ(Control<QLabel>(tools, 3021)->text(), "50%");
    Control<QSlider>(tools, 3020)->setValue(37);
    EXPECT_EQ(Control<QLabel>(tools, 3021)->text(), "37%");

    QTest::mouseClick(Control<QPushButton>(tools, 3001), Qt::LeftButton);
    EXPECT_EQ(Triangles(0), before) << "no row selected: Confirm does nothing";
    EXPECT_FALSE(volume::CurrentDocument().stateModified);

    // A click near the top left of the tool window lands on row 0 (Liver), which Confirm then
    // needs.
    QTest::mouseClick(tools, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10 + 10));  // row 0
    EXPECT_EQ(viewer->Panel().selectedRow, 0);
    QTest::mouseClick(Control<QPushButton>(tools, 3001), Qt::LeftButton);
    EXPECT_LT(Triangles(0), before);
    EXPECT_EQ(Control<QLabel>(tools, 6000)->text(), QString("Liver: %1 tris").arg(Triangles(0)));
    EXPECT_TRUE(volume::CurrentDocument().stateModified);
    EXPECT_TRUE(Control<QPushButton>(tools, 2005)->isEnabled());

    QTest::mouseClick(Control<QPushButton>(tools, 3002), Qt::LeftButton);  // Cancel
    EXPECT_TRUE(Control<QPushButton>(tools, 2005)->isVisible());
    EXPECT_FALSE(Control<QSlider>(tools, 3020)->isVisible());

    QTest::mouseClick(Control<QPushButton>(tools, 2004), Qt::LeftButton);  // Fill Holes panel
    // The Fill Holes label shows half the slider position with one decimal: the default reads
    // "10.0" and position 7 gives "3.5".
    EXPECT_EQ(Control<QLabel>(tools, 3031)->text(), "10.0");
    Control<QSlider>(tools, 3030)->setValue(7);
    EXPECT_EQ(Control<QLabel>(tools, 3031)->text(), "3.5");
    QTest::mouseClick(Control<QPushButton>(tools, 5000), Qt::LeftButton);  // Visualize

    // A single Undo brings Liver back to its count before the simplify and leaves the undo stack
    // empty, which disables the button.
    QTest::mouseClick(Control<QPushButton>(tools, 2005), Qt::LeftButton);  // Undo
    EXPECT_EQ(Triangles(0), before);
    EXPECT_FALSE(Control<QPushButton>(tools, 2005)->isEnabled());
}

// One wheel notch (angle delta 120) must divide the distance by 1.1. A 60-pixel horizontal drag
// must turn the camera while keeping its distance, with a relative tolerance of 1e-6.
TEST_F(MeshViewerTest, WheelAndDragsMoveTheCamera) {
    MeshEditorWindow* viewer = OpenNew();
    ASSERT_TRUE(viewer);
    QWidget* view = viewer->View();
    const CameraPose start = viewer->Camera();
    QWheelEvent wheel(QPointF(100, 100), QPointF(view->mapToGlobal(QPoint(100, 100))), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_NEAR(Distance(viewer->Camera()), Distance(start) / 1.1, 1e-6 * Distance(start));

    const CameraPose beforeRotate = viewer->Camera();
    Drag(view, {{100, 100}, {160, 100}});
    const CameraPose rotated = viewer->Camera();
    EXPECT_NEAR(Distance(rotated), Distance(beforeRotate), 1e-6 * Distance(start));
    // The movement is summed over x and z because a horizontal drag turns the camera about the
    // view-up.
    EXPECT_GT(std::abs(rotated.position[0] - beforeRotate.position[0]) + std::abs(rotated.position[2] - beforeRotate.position[2]),
              1.0);
}

// With Bone unchecked, a two-point drag changes nothing. An 80 x 80 box around the view's centre
// removes only Liver voxels, and Undo restores the mask and both meshes.
TEST_F(MeshViewerTest, ScissorCutsCheckedGroupsAndUndoRestoresMaskAndMeshes) {
    MeshEditorWindow* viewer = OpenNew();
    ASSERT_TRUE(viewer);
    MeshControlWindow* tools = viewer->Tools();
    QWidget* view = viewer->View();
    const std::vector<uint8_t> original = volume::CurrentVolume().editMask;
    const int32_t liver = Triangles(0), bone = Triangles(1);
    Control<QCheckBox>(tools, 4001)->setChecked(false);  // Bone is not cut
    QTest::mouseClick(Control<QPushButton>(tools, 2003), Qt::LeftButton);
    EXPECT_EQ(viewer->Panel().mode, MeshToolMode::Scissor);

    const int w = view->width(), h = view->height();
    Drag(view, {{w / 2, h / 2}, {w / 2 + 30, h / 2}});  // two points: nothing
    EXPECT_EQ(volume::CurrentVolume().editMask, original);
    EXPECT_FALSE(Control<QPushButton>(tools, 2005)->isEnabled());

    // A box around the middle of the view.
    Drag(view, {{w / 2 - 40, h / 2 - 40}, {w / 2 + 40, h / 2 - 40}, {w / 2 + 40, h / 2 + 40}, {w / 2 - 40, h / 2 + 40}});
    // A reference to the live mask. It is read only before the next edit, so it still holds the
    // cut result here.
    const std::vector<uint8_t>& cut = volume::CurrentVolume().editMask;
    uint64_t liverBefore = 0, liverAfter = 0;
    for (size_t i = 0; i < cut.size(); ++i) {
        liverBefore += original[i] & 1;
        liverAfter += cut[i] & 1;
        ASSERT_EQ(cut[i] & 2, original[i] & 2) << "an unchecked group keeps every voxel";
    }
    // Fewer Liver voxels, but not zero, shows that only voxels projecting inside the box were
    // cleared.
    EXPECT_LT(liverAfter, liverBefore);
    EXPECT_GT(liverAfter, 0u) << "only voxels inside the outline go";
    EXPECT_NE(Triangles(0), liver) << "meshes are regenerated from the cut mask";
    EXPECT_TRUE(volume::CurrentDocument().stateModified);
    EXPECT_EQ(viewer->Panel().mode, MeshToolMode::Scissor) << "the next drag cuts again";

    QTest::mouseClick(Control<QPushButton>(tools, 2005), Qt::LeftButton);
    EXPECT_EQ(volume::CurrentVolume().editMask, original);
    EXPECT_EQ(Triangles(0), liver);
    EXPECT_EQ(Triangles(1), bone);
}

// Mesh (Edit) with nothing saved only shows a message. After a simplify in an open viewer and a
// close, Mesh (Edit) reopens with the saved Bone mesh and an empty undo stack.
TEST_F(MeshViewerTest, MeshEditReopensSavedMeshesOrSaysThereAreNone) {
    volume::Plugins().openMeshEdit();
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_EQ(messages->entries[0].caption, "Mesh (Edit)");
    EXPECT_EQ(messages->entries[0].text,
              "No saved mesh to edit.\r\nRun Auto mesh steps, or simplify/smooth in the mesh viewer first.");
    EXPECT_FALSE(CurrentMeshViewer());

    MeshEditorWindow* viewer = OpenNew();
    ASSERT_TRUE(SimplifyGroupByPercent(1, 0.6));
    const int32_t simplified = Triangles(1);
    viewer->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(CurrentMeshViewer());

    volume::Plugins().openMeshEdit();
    ASSERT_TRUE(CurrentMeshViewer());
    EXPECT_EQ(Triangles(1), simplified) << "the saved meshes replace the regenerated ones";
    EXPECT_EQ(CurrentMeshViewer()->Actors().size(), 2u);
    EXPECT_TRUE(Meshes().undo.empty()) << "a new viewer starts without mesh undo";
}

TEST_F(MeshViewerTest, MeshStepsOpenTheViewerAndShowTheirResult) {
    ASSERT_FALSE(CurrentMeshViewer());
    // Meshes the untouched Liver bits directly from the 30 x 30 x 20 mask at spacing 1, giving the
    // unsimplified triangle count for reference.
    const MeshPtr liver = MeshMaskGroup({volume::CurrentVolume().editMask.data(), 30, 30, 20, {1, 1, 1}}, 0);
    // One Simplify step at 50 on group 0 opens the viewer, and its result becomes both the current
    // and the saved Liver mesh.
    RunMeshSteps({{"Simplify", 0, 50.0f, 0}}, {0, 1}, nullptr);
    MeshEditorWindow* viewer = CurrentMeshViewer();
    ASSERT_TRUE(viewer) << "the steps open the viewer";
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->Tools()->isVisible());
    EXPECT_LT(Triangles(0), liver->GetNumberOfPolys());
    EXPECT_EQ(Control<QLabel>(viewer->Tools(), 6000)->text(), QString("Liver: %1 tris").arg(Triangles(0)));
    EXPECT_EQ(Meshes().savedMeshes[0]->GetNumberOfPolys(), Triangles(0));

    // The slice viewer's regenerate request (after a visibility change) rebuilds from the mask.
    volume::ToggleGroupVisibility(1);
    EXPECT_EQ(Triangles(0), liver->GetNumberOfPolys());
    EXPECT_EQ(viewer->Actors().size(), 2u);
}
