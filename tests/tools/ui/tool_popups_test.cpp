/*
 * Tests the popups of the threshold (3), island (4), region grow (5) and modify (7) tools beside
 * the slice viewer. Each test selects a tool through the viewer controller and fetches the popup
 * with ui::OpenToolPopup, which returns null once that popup is gone. It then checks that the
 * popup's controls, keys and mouse handling reach the shared tool state, the edit mask and the
 * undo history. The fixture resets all four tools and the plugin table, installs the popups and
 * opens the viewer on a 64 x 64 x 2 ramp. A closed popup only disappears after deferred deletions
 * are flushed, so tests flush before expecting null.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <functional>

#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "tools/threshold.h"
#include "tools/islands.h"
#include "tools/modify_tool.h"
#include "tools/region_grow.h"
#include "tools/ui/grow_popup.h"
#include "tools/ui/island_popup.h"
#include "tools/ui/threshold_popup.h"
#include "tools/ui/tool_popups.h"
#include "viewer/ui/slice_viewer_window.h"
#include "viewer/viewer_controller.h"
#include "volume/viewer_plugins.h"
#include "volume/volume_state.h"

using namespace tools;

namespace {

// A 64 x 64 x 2 ramp (voxel i holds i) in the viewer, with the threshold popup plugged in.
class ToolPopupTest : public testing_support::StateFixture {
protected:
    // Every tool's state and the plugin table are reset before InstallToolPopups, so no popup hook
    // or setting from an earlier test survives.
    void SetUp() override {
        StateFixture::SetUp();
        ThresholdTool() = {};
        tools::IslandPopup() = {};
        GrowTool() = {};
        ModifyTool() = {};
        volume::Plugins() = {};
        ui::InstallToolPopups();
        testing_support::InstallVolume(64, 64, 2, {"bone"});
        viewer = ::viewer::ui::OpenViewer();
        // ASSERT_TRUE fails the set-up at once if the window never shows, rather than letting
        // later events go to a hidden window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    }
    void TearDown() override {
        delete viewer;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StateFixture::TearDown();
    }
    ui::ThresholdPopup* Open() {
        viewer->Controller().SelectTool(3);
        // SelectTool opens the popup. The cast gives null if tool 3's popup is missing or of
        // another class.
        return dynamic_cast<ui::ThresholdPopup*>(ui::OpenToolPopup(3));
    }
    ::viewer::ui::SliceViewerWindow* viewer = nullptr;
};

TEST_F(ToolPopupTest, OpeningNormalisesRangeAndShowsIt) {
    ui::ThresholdPopup* popup = Open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->objectName(), "ThresholdPopupClass");
    EXPECT_EQ(popup->geometry(), QRect(600, 300, 290, 176));
    EXPECT_EQ(ThresholdTool().low, 0);
    // The opening range becomes the whole ramp, 0..8191.
    EXPECT_EQ(ThresholdTool().high, 64 * 64 * 2 - 1);
    EXPECT_TRUE(ThresholdTool().previewOn);
    EXPECT_EQ(popup->findChild<QLineEdit*>("MaxField")->text(), QString::number(8191));
    EXPECT_EQ(popup->findChild<QLabel*>("AdjustTarget")->text(), "Adjust: Min  (\\ to switch)");
    EXPECT_TRUE(popup->findChild<QPushButton*>("Apply")->isHidden()) << "Apply only in full-volume scope";
}

TEST_F(ToolPopupTest, FieldsKeysScopeAndApply) {
    ui::ThresholdPopup* popup = Open();
    auto* minField = popup->findChild<QLineEdit*>("MinField");
    minField->setText("9000");
    QTest::keyClick(minField, Qt::Key_Return);
    // A min of 9000 lies above high = 8191 and is clamped to it.
    EXPECT_EQ(ThresholdTool().low, 8191) << "a min above high clamps to high";
    minField->setText("100");
    QTest::keyClick(minField, Qt::Key_Return);
    // Backslash switches the key target to Max, so the minus below steps high from 8191 to 8190.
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
    // A range of 100..199 over a ramp that holds each value once gives 100 voxels and one undo
    // step.
    EXPECT_EQ(members, 100u) << "voxels 100..199";
    EXPECT_EQ(volume::UndoHistory().Size(), 1u);
}

TEST_F(ToolPopupTest, ViewerKeysPassThroughAndPositionIsRemembered) {
    ui::ThresholdPopup* popup = Open();
    popup->move(700, 420);
    // The digit is passed on to the viewer, which switches to the island tool. The threshold popup
    // closes and its preview goes off.
    QTest::keyClick(popup, Qt::Key_4);  // tool 4: the threshold popup closes
    EXPECT_EQ(volume::Viewer().toolMode, volume::ToolMode::Island);
    EXPECT_FALSE(ThresholdTool().previewOn);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The closed popup is deleted only when the posted deletions are flushed, after which lookup
    // returns null.
    EXPECT_EQ(ui::OpenToolPopup(3), nullptr);
    popup = Open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->pos(), QPoint(700, 420));
}

TEST_F(ToolPopupTest, StampingThroughTheViewerUsesThePopupRange) {
    ui::ThresholdPopup* popup = Open();
    auto* maxField = popup->findChild<QLineEdit*>("MaxField");
    // 4095 = 64 * 64 - 1 ends slice 0, so slice 1 holds only values above the range.
    maxField->setText("4095");  // slice 0 only
    QTest::keyClick(maxField, Qt::Key_Return);
    volume::Viewer().brushRadius = 3;
    volume::Viewer().currentSlice = 1;
    viewer->Controller().LeftPress(8 * 20 + 4, 8 * 20 + 4);  // voxel (20, 20) at zoom 8
    EXPECT_EQ(volume::CountGroupVoxels(volume::CurrentVolume().editMask, 0), 0u) << "slice 1 is above the range";
    volume::Viewer().currentSlice = 0;
    viewer->Controller().LeftPress(8 * 20 + 4, 8 * 20 + 4);
    // A radius-3 disc holds 7 + 10 + 10 + 2 = 29 voxels, all within 0..4095 on slice 0.
    EXPECT_EQ(volume::CountGroupVoxels(volume::CurrentVolume().editMask, 0), 29u) << "a disc of radius 3";
}

TEST_F(ToolPopupTest, IslandPopupRemovesSmallerIslands) {
    auto& mask = volume::CurrentVolume().editMask;
    // Bit 0 of ten voxels in row 10 forms one island of 10. The two single voxels below are
    // separate islands of 1.
    for (int x = 0; x < 10; ++x) mask[size_t(10 * 64 + x)] = 1;  // an island of 10
    mask[size_t(30 * 64 + 30)] = 1;                            // an island of 1
    mask[size_t(40 * 64 + 40)] = 1;                            // another of 1
    viewer->Controller().SelectTool(4);
    auto* popup = dynamic_cast<ui::IslandPopup*>(ui::OpenToolPopup(4));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->objectName(), "IslandPopupClass");
    // Islands are numbered from the largest, so #1 is the row of 10 among 3 islands.
    EXPECT_EQ(popup->findChild<QLabel*>("IslandInfo")->text(), "#1 / 3 (10 voxels)");
    popup->findChild<QSlider*>("IslandSlider")->setValue(2);
    EXPECT_EQ(popup->findChild<QLabel*>("IslandInfo")->text(), "#2 / 3 (1 voxels)");
    // Back on island 1, Confirm keeps it and removes the smaller ones, taking the count from 12 to
    // 10.
    popup->findChild<QSlider*>("IslandSlider")->setValue(1);
    popup->findChild<QPushButton*>("Confirm")->click();
    EXPECT_EQ(volume::CountGroupVoxels(mask, 0), 10u) << "the two islands smaller than the first are gone";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ui::OpenToolPopup(4), nullptr) << "Confirm closes the popup";

    std::fill(mask.begin(), mask.end(), 0);
    viewer->Controller().SelectTool(4);
    // With the mask emptied there are no islands, so selecting tool 4 opens nothing and posts a
    // message instead.
    EXPECT_EQ(ui::OpenToolPopup(4), nullptr) << "no islands: no popup";
    EXPECT_EQ(messages->entries.back().text, "No islands found for current mask group.");
}

TEST_F(ToolPopupTest, GrowDialogFullRunGrowsIntoTheRange) {
    auto& mask = volume::CurrentVolume().editMask;
    // Index 5 * 64 + 5 = 325 holds 325 in the ramp, inside the 300..340 range set below.
    mask[size_t(5 * 64 + 5)] = 1;  // seed at value 325
    viewer->Controller().SelectTool(5);
    auto* popup = dynamic_cast<ui::GrowPopup*>(ui::OpenToolPopup(5));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->windowTitle(), "Region Grow Settings");
    EXPECT_EQ(volume::UndoHistory().Size(), 1u) << "opening pushes an undo snapshot";
    // Button(8) switches the run mode. The first click shows the step control Button(9), and the
    // second click returns to full mode before Apply.
    EXPECT_TRUE(popup->Button(9)->isHidden()) << "step controls only in interactive mode";
    popup->Button(8)->click();
    EXPECT_FALSE(popup->Button(9)->isHidden());
    popup->Button(8)->click();
    GrowTool().low = 300;
    GrowTool().high = 340;
    // The range is set on the tool state directly. The run below must then reach only voxels whose
    // values lie in 300..340.
    GrowTool().support = 0.0f;
    popup->Button(12)->click();  // Apply, Full
    EXPECT_GT(volume::CountGroupVoxels(mask, 0), 1u);
    // In the ramp a voxel's value equals its index, so every marked voxel must hold 300..340.
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) {
            EXPECT_GE(volume::CurrentVolume().voxels[i], 300.0f);
            EXPECT_LE(volume::CurrentVolume().voxels[i], 340.0f);
        }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A full run closes the dialog, so after the flush no grow popup is found.
    EXPECT_EQ(ui::OpenToolPopup(5), nullptr) << "a full run closes the dialog";
}

TEST_F(ToolPopupTest, ModifyPopupShowsOneSettingAndStampsThroughTheViewer) {
    viewer->Controller().SelectTool(7);
    QWidget* popup = ui::OpenToolPopup(7);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->objectName(), "ModifyPopupClass");
    auto* mode = popup->findChild<QPushButton*>("control1001");
    EXPECT_EQ(mode->text(), "Mode: Closing");
    // control1002 is the Apply button, hidden until the scope button control1004 turns on
    // full-volume scope.
    EXPECT_TRUE(popup->findChild<QPushButton*>("control1002")->isHidden()) << "Apply only in full-volume scope";
    mode->click();
    EXPECT_EQ(mode->text(), "Mode: Solidify");
    EXPECT_EQ(ModifyTool().mode, ModifyMode::Solidify);
    popup->findChild<QPushButton*>("control1004")->click();
    EXPECT_EQ(ModifyTool().scope, ModifyScope::FullVolume);
    EXPECT_FALSE(popup->findChild<QPushButton*>("control1002")->isHidden());
    // The second scope click returns to current-slice scope, where the setting list gets its
    // hole-limit entries.
    popup->findChild<QPushButton*>("control1004")->click();
    auto* setting = popup->findChild<QComboBox*>("ModifySetting");
    ASSERT_EQ(setting->count(), 7) << "hole limits 5..50 and C in current-slice scope";
    // Index 6 is the seventh entry, C, after the six hole limits.
    setting->setCurrentIndex(6);  // "C": every hole

    // A ring on slice 0 filled by a solidify stamp at its centre.
    auto& mask = volume::CurrentVolume().editMask;
    // The border of the square 10..20 is 11 * 11 - 9 * 9 = 40 voxels and encloses a 9 x 9 hole of
    // 81.
    for (int y = 10; y <= 20; ++y)
        for (int x = 10; x <= 20; ++x)
            if (x == 10 || x == 20 || y == 10 || y == 20) mask[size_t(y * 64 + x)] = 1;
    const uint64_t ring = volume::CountGroupVoxels(mask, 0);
    // Radius 20 centred on voxel (15, 15), at canvas 8 * 15 + 4 = 124, covers the whole ring.
    volume::Viewer().brushRadius = 20;
    viewer->Controller().LeftPress(8 * 15 + 4, 8 * 15 + 4);
    EXPECT_EQ(volume::CountGroupVoxels(mask, 0), ring + 81) << "the 9 x 9 hole is filled";
}

TEST_F(ToolPopupTest, EveryWayOfMovingASliderChangesTheRange) {
    // Press and release events name the left button as their cause, while moves name none. `held`
    // gives the buttons down during the event.
    auto mouse = [](QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    struct Case {
        const char* way;
        std::function<void(QSlider*)> move;
    };
    // Each case moves MinSlider through one kind of input, and the popup must copy the slider's
    // value into the tool's low and the MinField.
    const Case cases[] = {
        {"arrow key", [](QSlider* s) { QTest::keyClick(s, Qt::Key_Right); }},
        {"page key", [](QSlider* s) { QTest::keyClick(s, Qt::Key_PageUp); }},
        {"wheel", [](QSlider* s) {
             const QPointF at(s->width() / 2, s->height() / 2);
             // An angle delta of 120 is one wheel notch.
             QWheelEvent e(at, s->mapToGlobal(at.toPoint()), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
             QApplication::sendEvent(s, &e);
         }},
        {"track click", [&](QSlider* s) {
             // A click near the right end of the track, away from the handle at 0, moves the
             // slider towards the maximum.
             const QPoint at(s->width() - 4, s->height() / 2);
             mouse(s, QEvent::MouseButtonPress, at, Qt::LeftButton);
             mouse(s, QEvent::MouseButtonRelease, at, Qt::NoButton);
         }},
        {"handle drag", [&](QSlider* s) {
             // The press starts near the left end, where the handle sits at value 0, and the drag
             // carries it to the middle.
             mouse(s, QEvent::MouseButtonPress, {4, s->height() / 2}, Qt::LeftButton);
             mouse(s, QEvent::MouseMove, {s->width() / 2, s->height() / 2}, Qt::LeftButton);
             mouse(s, QEvent::MouseButtonRelease, {s->width() / 2, s->height() / 2}, Qt::NoButton);
         }},
    };
    for (const Case& c : cases) {
        ui::ThresholdPopup* popup = Open();
        ASSERT_NE(popup, nullptr);
        auto* slider = popup->findChild<QSlider*>("MinSlider");
        ASSERT_EQ(ThresholdTool().low, 0);
        c.move(slider);
        EXPECT_GT(slider->value(), 0) << c.way << ": the slider moved";
        EXPECT_EQ(ThresholdTool().low, slider->value()) << c.way;
        EXPECT_EQ(popup->findChild<QLineEdit*>("MinField")->text(), QString::number(slider->value())) << c.way;
        // Closing, flushing and resetting low to 0 make each case open a fresh popup from the same
        // start.
        popup->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ThresholdTool().low = 0;
    }
}

TEST_F(ToolPopupTest, ViewerPlusMinusShowInThePopupAndLeavingAFieldKeepsThem) {
    ui::ThresholdPopup* popup = Open();
    auto* minField = popup->findChild<QLineEdit*>("MinField");
    auto* minSlider = popup->findChild<QSlider*>("MinSlider");
    minField->setFocus();
    // Three separate presses with distinct times step low by 1 each, from 0 to 3. Field and slider
    // follow even while the field has focus.
    for (int i = 0; i < 3; ++i) viewer->Controller().KeyPress({::viewer::ViewerKey::Plus}, 1000 + uint64_t(i));
    EXPECT_EQ(ThresholdTool().low, 3);
    EXPECT_EQ(minField->text(), "3");
    EXPECT_EQ(minSlider->value(), 3);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(minField, &out);
    // Leaving the field must not parse its text again over the value the keys set.
    EXPECT_EQ(ThresholdTool().low, 3) << "the field's text is not read back over the keys' change";

    // What the user types is taken when the field is left, digits included.
    minField->selectAll();
    // Typing "5" into the field must not reach the viewer, where digit 5 would select the grow
    // tool.
    QTest::keyClicks(minField, "50");
    EXPECT_EQ(minField->text(), "50");
    EXPECT_EQ(volume::Viewer().toolMode, volume::ToolMode::Threshold) << "digits typed into a field stay there";
    QApplication::sendEvent(minField, &out);
    EXPECT_EQ(ThresholdTool().low, 50);
    EXPECT_EQ(minSlider->value(), 50);
}

TEST_F(ToolPopupTest, ViewerKeysReachTheViewerFromEveryControl) {
    // With a second group, Tab from group 1 lands on group 2, which is what groupCycled checks.
    volume::CreateMaskGroup("liver", 2);
    struct Case {
        int tool;
        const char* control;
        Qt::Key key;
        std::function<bool()> reached;
    };
    const int applyMode = volume::Viewer().applyMode;
    auto toolIs = [](volume::ToolMode t) { return [t] { return volume::Viewer().toolMode == t; }; };
    // The grave key must advance applyMode by one, wrapping at ApplyModeCount.
    auto modeCycled = [applyMode] { return volume::Viewer().applyMode == (applyMode + 1) % volume::ApplyModeCount; };
    auto groupCycled = [] { return volume::Viewer().selectedGroup == 2; };
    const Case cases[] = {
        {7, "ModifySetting", Qt::Key_3, toolIs(volume::ToolMode::Threshold)},
        {7, "ModifySetting", Qt::Key_QuoteLeft, modeCycled},
        {7, "ModifySetting", Qt::Key_Tab, groupCycled},
        {3, "MinSlider", Qt::Key_1, toolIs(volume::ToolMode::Draw)},
        {3, "MinSlider", Qt::Key_Tab, groupCycled},
        {3, "MinField", Qt::Key_QuoteLeft, modeCycled},
        {3, "MinField", Qt::Key_Tab, groupCycled},
        {5, "control8", Qt::Key_2, toolIs(volume::ToolMode::Erase)},
    };
    // applyMode and selectedGroup are reset per case so that each check measures only its own key.
    // SelectTool(0) and the flush close the popup before the next case.
    for (const Case& c : cases) {
        volume::Viewer().applyMode = applyMode;
        volume::Viewer().selectedGroup = 1;
        viewer->Controller().SelectTool(c.tool);
        QWidget* popup = ui::OpenToolPopup(c.tool);
        ASSERT_NE(popup, nullptr) << c.control;
        auto* control = popup->findChild<QWidget*>(c.control);
        ASSERT_NE(control, nullptr) << c.control;
        control->setFocus();
        QTest::keyClick(control, c.key);
        EXPECT_TRUE(c.reached()) << c.control << " key " << c.key;
        viewer->Controller().SelectTool(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ToolPopupTest, TitleStripDragsAndCloseBoxCloses) {
    ui::ThresholdPopup* popup = Open();
    ASSERT_EQ(popup->pos(), QPoint(600, 300));
    auto mouse = [&](QEvent::Type type, QPoint at) {
        QMouseEvent e(type, at, popup->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(popup, &e);
    };
    // (60, 60) lies below the title strip, so press, move and release leave the popup in place.
    mouse(QEvent::MouseButtonPress, {60, 60});  // below the strip: no drag
    mouse(QEvent::MouseMove, {100, 100});
    mouse(QEvent::MouseButtonRelease, {100, 100});
    EXPECT_EQ(popup->pos(), QPoint(600, 300));
    // A drag in the strip from (40, 10) to (70, 40) moves the popup by (30, 30), from (600, 300)
    // to (630, 330).
    mouse(QEvent::MouseButtonPress, {40, 10});
    mouse(QEvent::MouseMove, {70, 40});
    mouse(QEvent::MouseButtonRelease, {70, 40});
    EXPECT_EQ(popup->pos(), QPoint(630, 330));

    // The close box sits 12 pixels in from the top right corner. Closing also turns the threshold
    // preview off.
    mouse(QEvent::MouseButtonPress, {popup->width() - 12, 12});  // the close box
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(ThresholdTool().previewOn);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ui::OpenToolPopup(3), nullptr);
    popup = Open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->pos(), QPoint(630, 330)) << "reopens where it was dragged";
}

TEST_F(ToolPopupTest, EveryTextFitsItsControlOrEndsInAnEllipsis) {
    // Each visible label or button with text must fit its text into the space it has, or end in an
    // ellipsis, U+2026. A label's space is its contents rectangle's width.
    auto check = [](QWidget* popup, const char* state) {
        for (QWidget* w : popup->findChildren<QWidget*>()) {
            QString text;
            int room = 0;
            if (auto* label = qobject_cast<QLabel*>(w)) {
                text = label->text();
                room = label->contentsRect().width();
            } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                text = button->text();
                room = button->width() - 8;  // frame and padding
            }
            if (text.isEmpty() || w->isHidden()) continue;
            EXPECT_TRUE(QFontMetrics(w->font()).horizontalAdvance(text) <= room || text.endsWith(QChar(0x2026)))
                << state << ": \"" << text.toStdString() << "\" in " << room << " pixels";
        }
    };
    // Interactive mode shows the grow popup's step controls, so their texts are checked too.
    GrowTool().runMode = GrowRunMode::Interactive;  // shows the step controls
    const std::pair<int, const char*> popups[] = {{3, "threshold"}, {5, "grow"}, {7, "modify"}};
    for (const auto& [tool, name] : popups) {
        viewer->Controller().SelectTool(tool);
        QWidget* popup = ui::OpenToolPopup(tool);
        ASSERT_NE(popup, nullptr) << name;
        check(popup, name);
    }
    auto* mode = ui::OpenToolPopup(7)->findChild<QPushButton*>("control1001");
    // Each click changes the mode button's label and the controls shown, so the popup is checked
    // again after each.
    for (int i = 0; i < 2; ++i) {
        mode->click();
        check(ui::OpenToolPopup(7), "modify, next mode");
    }
}

}  // namespace
