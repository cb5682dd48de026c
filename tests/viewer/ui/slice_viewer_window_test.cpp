/*
 * Tests the Qt slice viewer window: opening, sizing, mouse and key input, canvas rendering and the
 * group dialog. The fixture installs a 128 x 128 x 4 volume with three groups, fills it with zeros
 * within a -1000..1000 range, opens the viewer and waits for it to show. The helpers turn voxel
 * and canvas positions into window pixels at the UI scale of 1.2.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "tools/threshold.h"
#include "viewer/ui/slice_viewer_window.h"
#include "volume/slice_render.h"
#include "volume/ui/group_dialog.h"
#include "volume/volume_state.h"

using namespace volume;
using ::viewer::ui::OpenViewer;
using ::viewer::ui::SliceViewerWindow;

namespace {

// The viewer at UI scale 1.2 on a 128 x 128 x 4 volume (zoom 4): canvas (4x + 2, 4y + 2) is
// voxel (x, y); window pixels are canvas units times 1.2.
class SliceViewerWindowTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        tools::ThresholdTool() = {};
        testing_support::InstallVolume(128, 128, 4, {"red", "green", "blue"});
        auto& v = CurrentVolume();
        v.minValue = -1000;
        v.maxValue = 1000;
        std::fill(v.voxels.begin(), v.voxels.end(), 0.0f);
        viewer = OpenViewer();
        ASSERT_NE(viewer, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    }
    void TearDown() override {
        delete viewer;
        StateFixture::TearDown();
    }
    static QPoint At(int voxelX, int voxelY) {
        // Voxel 10 gives (10 * 4 + 2) * 1.2 = 50.4, truncated to window pixel 50.
        return QPoint(int((voxelX * 4 + 2) * 1.2f), int((voxelY * 4 + 2) * 1.2f));
    }
    // The extra pixel keeps clicks inside a control after truncation: canvas 570 becomes 684 + 1 =
    // 685.
    static QPoint Canvas(int u, int v) { return QPoint(int(u * 1.2f + 1), int(v * 1.2f + 1)); }
    QRgb CanvasPixel(int u, int v, uint64_t tick) {
        // The rendered image is in window pixels, so canvas units are scaled by 1.2 and rounded.
        return viewer->RenderViewer(tick).pixel(int(u * 1.2f + 0.5f), int(v * 1.2f + 0.5f));
    }
    SliceViewerWindow* viewer = nullptr;
};

TEST_F(SliceViewerWindowTest, OpensWithCaptionSizeAndOpeningView) {
    EXPECT_EQ(viewer->objectName(), "DicomImageWindow");
    EXPECT_EQ(viewer->windowTitle(), "Dicom Slice Viewer");
    EXPECT_EQ(viewer->size(), QSize(914, 662));
    EXPECT_FLOAT_EQ(Viewer().zoom, 4.0f);
    // A second OpenViewer returns the same window instead of creating another.
    EXPECT_EQ(OpenViewer(), viewer) << "a second open only activates the window";
}

TEST_F(SliceViewerWindowTest, SizeSettlesAtOnceAndKeepsWhatTheUserSet) {
    // The aspect correction runs a moment after a resize; each wait lets it run.
    auto settle = [this] { EXPECT_TRUE(QTest::qWaitFor([this] { return !viewer->AspectPending(); }, 10000)); };
    settle();
    EXPECT_EQ(viewer->size(), QSize(914, 662)) << "the opening size is at the canvas's aspect already";
    viewer->resize(1000, 720);
    settle();
    // From 1000 x 720, only the width changes, to 994, to match the canvas's aspect.
    EXPECT_EQ(viewer->size(), QSize(994, 720)) << "only the width gives way to the aspect";
    settle();
    settle();
    EXPECT_EQ(viewer->size(), QSize(994, 720)) << "a settled size stays";
}

TEST_F(SliceViewerWindowTest, NoVolumeRefusesToOpen) {
    delete viewer;
    viewer = nullptr;
    // With the volume state cleared, OpenViewer reports an error message instead of opening.
    ResetVolumeState();
    EXPECT_EQ(OpenViewer(), nullptr);
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_EQ(messages->entries[0].text, "No DICOM volume loaded.");
    EXPECT_EQ(messages->entries[0].caption, "Error");
}

TEST_F(SliceViewerWindowTest, BrushStrokeWithMouseAndUndoWithCtrlZ) {
    QTest::mouseClick(viewer, Qt::LeftButton, {}, Canvas(570, 270));  // "Draw"
    EXPECT_EQ(Viewer().toolMode, ToolMode::Draw);
    Viewer().brushRadius = 2;
    QTest::mousePress(viewer, Qt::LeftButton, {}, At(20, 30));
    // The move is sent with the left button held, so it continues the stroke. Only the press and
    // release points are stamped, leaving voxel 40 between them clear.
    QMouseEvent move(QEvent::MouseMove, At(60, 30), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer, &move);
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, At(60, 30));
    const auto& mask = CurrentVolume().editMask;
    EXPECT_EQ(mask[30 * 128 + 20], 1);
    EXPECT_EQ(mask[30 * 128 + 60], 1);
    EXPECT_EQ(mask[30 * 128 + 40], 0);
    EXPECT_EQ(UndoHistory().Size(), 1u);
    // Ctrl+Z undoes the whole stroke, the one undo entry.
    QTest::keyClick(viewer, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(mask[30 * 128 + 20], 0);

    // A quick second click counts as another press (a stroke of its own).
    QTest::mouseDClick(viewer, Qt::LeftButton, {}, At(90, 90));
    EXPECT_EQ(mask[90 * 128 + 90], 1);
}

TEST_F(SliceViewerWindowTest, CanvasShowsGreyOverlapCyclingAndHiddenGroups) {
    auto& mask = CurrentVolume().editMask;
    // Bit 0 is the red group, bit 1 green and bit 2 blue.
    mask[10 * 128 + 10] = 0b101;  // red and blue
    mask[10 * 128 + 20] = 0b010;  // green
    Viewer().selectedGroup = 0;
    // Zero in a -1000..1000 range renders mid grey, 127.
    const QRgb grey = CanvasPixel(4 * 50 + 2, 4 * 50 + 2, 0);
    EXPECT_EQ(grey, qRgb(127, 127, 127));
    // Canvas 42 = 4 * 10 + 2 is voxel 10. A voxel in two groups shows one colour while tick / 2000
    // is even and the other while it is odd.
    EXPECT_EQ(CanvasPixel(42, 42, 0), qRgb(216, 38, 38)) << "red while tick / 2000 is even";
    EXPECT_EQ(CanvasPixel(42, 42, 2000), qRgb(38, 38, 216)) << "blue while odd";
    // Hiding the group of bit 1 turns voxel (20, 10), canvas 82, grey.
    ToggleGroupVisibility(1);
    EXPECT_EQ(CanvasPixel(82, 42, 0), qRgb(127, 127, 127)) << "hidden groups are grey";
    const QImage canvas = viewer->RenderViewer(0);
    int green = 0;
    // This counts pixels in the caption area whose green exceeds red and blue by more than 60.
    for (int y = 12; y < 30; ++y)
        for (int x = 12; x < 200; ++x) {
            const QColor c = canvas.pixelColor(x, y);
            green += c.green() > c.red() + 60 && c.green() > c.blue() + 60;
        }
    EXPECT_GT(green, 20) << "the caption is written in green at (10, 10)";
}

TEST_F(SliceViewerWindowTest, WheelKeysAndResize) {
    // Key 3 selects the threshold tool, Tab moves the selection to group 2, the grave key sets
    // applyMode 1, and one wheel notch moves to slice 1.
    QTest::keyClick(viewer, Qt::Key_3);
    EXPECT_EQ(Viewer().toolMode, ToolMode::Threshold);
    QTest::keyClick(viewer, Qt::Key_Tab);
    EXPECT_EQ(Viewer().selectedGroup, 2);
    QTest::keyClick(viewer, Qt::Key_QuoteLeft);
    EXPECT_EQ(Viewer().applyMode, 1);
    QWheelEvent wheel(QPointF(At(10, 10)), QPointF(viewer->mapToGlobal(At(10, 10))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer, &wheel);
    EXPECT_EQ(Viewer().currentSlice, 1);
    // 762 x 552 is the opening 914 x 662 divided by 1.2, so the UI scale falls to 1.0.
    viewer->resize(762, 552);
    EXPECT_FLOAT_EQ(Viewer().uiScale, 1.0f);
}

TEST_F(SliceViewerWindowTest, GroupDialogCreatesWithFirstFreeColour) {
    QTest::mouseClick(viewer, Qt::LeftButton, {}, Canvas(560, 170));  // "Add"
    auto* dialog = viewer->findChild<volume::ui::GroupDialog*>("GroupPopupWindow");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Create Group");
    // The three installed groups use colours 0..2, so the dialog offers 3.
    EXPECT_EQ(dialog->ChosenColour(), 3) << "colours 0, 1, 2 are taken";
    dialog->findChild<QLineEdit*>("GroupName")->setText("Liver");
    dialog->findChild<QPushButton*>("Confirm")->click();
    ASSERT_EQ(CurrentVolume().groups.size(), 4u);
    EXPECT_EQ(CurrentVolume().groups[3], (MaskGroup{"Liver", 3, true}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(viewer->findChild<volume::ui::GroupDialog*>("GroupPopupWindow"), nullptr) << "the dialog closed";

    Viewer().selectedGroup = 0;
    // With no group selected, the dialog opens empty and confirming changes no group.
    QTest::mouseClick(viewer, Qt::LeftButton, {}, Canvas(620, 170));  // "Edit" without a selection
    dialog = viewer->findChild<volume::ui::GroupDialog*>("GroupPopupWindow");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Edit Group");
    EXPECT_TRUE(dialog->findChild<QLineEdit*>("GroupName")->text().isEmpty());
    dialog->findChild<QLineEdit*>("GroupName")->setText("ignored");
    dialog->findChild<QPushButton*>("Confirm")->click();
    EXPECT_EQ(CurrentVolume().groups[3].name, "Liver");
}

}  // namespace
