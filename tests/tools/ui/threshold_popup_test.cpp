/*
 * Tests the threshold popup running beside the slice viewer. Each test opens it by selecting tool
 * 3 through the viewer's controller. It then drives the popup's fields, keys, scope button and
 * Apply, and checks the shared threshold tool state, the edit mask and the undo history. The
 * fixture clears the threshold tool and the viewer plugins before it installs the popup and a 64 x
 * 64 x 2 ramp, so every test starts with no popup open and default settings. Tear-down deletes the
 * viewer and flushes deferred deletions before the shared state is reset.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "tools/threshold.h"
#include "tools/ui/threshold_popup.h"
#include "volume/ui/slice_viewer_window.h"
#include "volume/volume_state.h"

using namespace tools;

namespace {

// A 64 x 64 x 2 ramp (voxel i holds i) in the viewer, with the threshold popup plugged in.
class ThresholdPopupTest : public testing_support::StateFixture {
protected:
    // The order matters: tool and plugin state are cleared before InstallThresholdPopup registers
    // the popup, and the volume must be installed before OpenViewer, which opens nothing without
    // one.
    void SetUp() override {
        StateFixture::SetUp();
        ThresholdTool() = {};
        volume::ui::Plugins() = {};
        ui::InstallThresholdPopup();
        testing_support::InstallVolume(64, 64, 2, {"bone"});
        viewer = volume::ui::OpenViewer();
        // Waits until the window is shown, so the key and mouse events sent later reach a visible
        // widget.
        QTest::qWaitForWindowExposed(viewer);
    }
    void TearDown() override {
        delete viewer;
        // Popups closed during a test are deleted later, so the queued deletions are flushed
        // before the fixture state goes away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StateFixture::TearDown();
    }
    // Selecting tool 3 through the controller is what opens the popup. CurrentThresholdPopup
    // returns it, or null when none is open.
    ui::ThresholdPopup* Open() {
        viewer->Controller().SelectTool(3);
        return ui::CurrentThresholdPopup();
    }
    volume::ui::SliceViewerWindow* viewer = nullptr;
};

TEST_F(ThresholdPopupTest, OpeningNormalisesRangeAndShowsIt) {
    ui::ThresholdPopup* popup = Open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->objectName(), "ThresholdPopupClass");
    EXPECT_EQ(popup->geometry(), QRect(600, 300, 290, 176));
    EXPECT_EQ(ThresholdTool().low, 0);
    // 64 * 64 * 2 - 1 = 8191 is the largest ramp value, so opening widens the range to the whole
    // data, 0..8191.
    EXPECT_EQ(ThresholdTool().high, 64 * 64 * 2 - 1);
    EXPECT_TRUE(ThresholdTool().previewOn);
    EXPECT_EQ(popup->findChild<QLineEdit*>("MaxField")->text(), QString::number(8191));
    EXPECT_EQ(popup->findChild<QLabel*>("AdjustTarget")->text(), "Adjust: Min  (\\ to switch)");
    EXPECT_TRUE(popup->findChild<QPushButton*>("Apply")->isHidden()) << "Apply only in full-volume scope";
}

TEST_F(ThresholdPopupTest, FieldsKeysScopeAndApply) {
    ui::ThresholdPopup* popup = Open();
    auto* minField = popup->findChild<QLineEdit*>("MinField");
    minField->setText("9000");
    QTest::keyClick(minField, Qt::Key_Return);
    // 9000 exceeds high = 8191, so low stops at 8191 instead of crossing the upper bound.
    EXPECT_EQ(ThresholdTool().low, 8191) << "a min above high clamps to high";
    minField->setText("100");
    QTest::keyClick(minField, Qt::Key_Return);
    // Backslash moves the key target to Max, so the following minus lowers high by one, from 8191
    // to 8190.
    QTest::keyClick(popup, Qt::Key_Backslash);
    EXPECT_EQ(ThresholdTool().adjustTarget, AdjustTarget::Max);
    QTest::keyClick(popup, Qt::Key_Minus);
    EXPECT_EQ(ThresholdTool().high, 8190);
    auto* maxField = popup->findChild<QLineEdit*>("MaxField");
    maxField->setText("199");
    QTest::keyClick(maxField, Qt::Key_Return);

    popup->findChild<QPushButton*>("Scope")->click();
    EXPECT_EQ(ThresholdTool().scope, ThresholdScope::FullVolume);
    auto* apply = popup->findChild<QPushButton*>("Apply");
    EXPECT_FALSE(apply->isHidden());
    apply->click();
    uint64_t members = volume::CountGroupVoxels(volume::CurrentVolume().editMask, 0);
    // With low 100 and high 199, the ramp values 100..199 fall in range, one voxel each, giving
    // 100. Apply records one undo step.
    EXPECT_EQ(members, 100u) << "voxels 100..199";
    EXPECT_EQ(volume::UndoHistory().Size(), 1u);
}

TEST_F(ThresholdPopupTest, ViewerKeysPassThroughAndPositionIsRemembered) {
    ui::ThresholdPopup* popup = Open();
    popup->move(700, 420);
    // The digit typed in the popup reaches the viewer. The tool change closes the popup and
    // switches the preview off, and the popup's deletion is deferred, hence the flush before the
    // null check.
    QTest::keyClick(popup, Qt::Key_4);  // tool 4: the threshold popup closes
    EXPECT_EQ(volume::Viewer().toolMode, volume::ToolMode::Island);
    EXPECT_FALSE(ThresholdTool().previewOn);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ui::CurrentThresholdPopup(), nullptr);
    popup = Open();
    ASSERT_NE(popup, nullptr);
    // Reopening restores the position the popup had when it closed.
    EXPECT_EQ(popup->pos(), QPoint(700, 420));
}

TEST_F(ThresholdPopupTest, StampingThroughTheViewerUsesThePopupRange) {
    ui::ThresholdPopup* popup = Open();
    auto* maxField = popup->findChild<QLineEdit*>("MaxField");
    // 4095 = 64 * 64 - 1 is the last value on slice 0, so every voxel of slice 1 (4096..8191) lies
    // above the range.
    maxField->setText("4095");  // slice 0 only
    QTest::keyClick(maxField, Qt::Key_Return);
    volume::Viewer().brushRadius = 3;
    volume::Viewer().currentSlice = 1;
    // At zoom 8, canvas 8 * 20 + 4 = 164 is the centre of voxel 20.
    viewer->Controller().LeftPress(8 * 20 + 4, 8 * 20 + 4);  // voxel (20, 20) at zoom 8
    EXPECT_EQ(volume::CountGroupVoxels(volume::CurrentVolume().editMask, 0), 0u) << "slice 1 is above the range";
    volume::Viewer().currentSlice = 0;
    viewer->Controller().LeftPress(8 * 20 + 4, 8 * 20 + 4);
    // A radius-3 disc counts 7 + 2 * 5 + 2 * 5 + 2 * 1 = 29 voxels, all within the range on slice
    // 0.
    EXPECT_EQ(volume::CountGroupVoxels(volume::CurrentVolume().editMask, 0), 29u) << "a disc of radius 3";
}

}  // namespace

int main(int argc, char** argv) {
    // The QApplication must exist before any test creates a widget.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
