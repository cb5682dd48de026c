/*
 * Tests ViewerController, the viewer's input logic, with no window. The fixture's ViewerHost
 * counts repaints and records group dialog requests. The plugin table records popup opens and
 * closes and answers thresholdPopupOpen from a flag the tests set. Each test feeds presses, moves,
 * wheel turns and keys to a controller and checks the shared viewer state, the edit mask and the
 * undo history. The volume is 64 x 64 x 3 with three groups, and the view is reset as it would be
 * on opening. Panel clicks use raw canvas coordinates to the right of the 512-unit image.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "tools/modify_tool.h"
#include "tools/threshold.h"
#include "volume/document.h"
#include "viewer/viewer_controller.h"
#include "viewer/viewer_panel.h"
#include "volume/view_geometry.h"
#include "volume/viewer_plugins.h"
#include "volume/volume_state.h"

using namespace viewer;
using namespace volume;

namespace {

// A 64 x 64 x 3 volume opened at zoom 8 (512 / 64): canvas (8x + 4, 8y + 4) is voxel (x, y).
class ViewerControllerTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        tools::ThresholdTool() = {};
        testing_support::InstallVolume(64, 64, 3, {"a", "b", "c"});
        // The reset gives zoom 8 for a 64-voxel-wide image, which C relies on.
        ResetViewForOpening(Viewer(), 64, 64);
        host.repaint = [this] { ++repaints; };
        host.openGroupDialog = [this](bool editing) { dialogs.push_back(editing); };
        Plugins() = {};
        Plugins().openToolPopup = [this](int tool) { popups.push_back(tool); };
        Plugins().closeToolPopups = [this] { ++closes; };
        Plugins().thresholdPopupOpen = [this] { return thresholdPopup; };
    }
    void TearDown() override {
        // The plugin lambdas capture this fixture, so they are cleared before it is destroyed.
        Plugins() = {};
        StateFixture::TearDown();
    }
    static int32_t C(int voxel) { return voxel * 8 + 4; }
    // One slice holds 64 * 64 = 4096 voxels, so slice z starts at z * 4096.
    uint8_t Mask(int x, int y, int z = 0) const { return CurrentVolume().editMask[size_t(z * 4096 + y * 64 + x)]; }
    int CountSlice(uint8_t bit, int z) const {
        int n = 0;
        for (int i = 0; i < 4096; ++i) n += (CurrentVolume().editMask[size_t(z * 4096 + i)] & bit) != 0;
        return n;
    }

    ViewerHost host;
    int repaints = 0, closes = 0;
    bool thresholdPopup = false;
    std::vector<bool> dialogs;
    std::vector<int> popups;
};

TEST_F(ViewerControllerTest, DrawStrokeIsOneUndoStep) {
    ViewerController c(host);
    Viewer().toolMode = ToolMode::Draw;
    Viewer().selectedGroup = 2;
    Viewer().brushRadius = 2;
    c.LeftPress(C(10), C(10));
    c.Move(C(30), C(10), true, false, false);
    c.Move(C(50), C(10), true, false, false);
    c.LeftRelease();
    c.Move(C(50), C(40), false, false, false);  // no button: no paint
    // A radius-2 disc is 5 + 2 * 3 + 2 * 1 = 13 voxels, stamped only at the press and at the two
    // moves.
    EXPECT_EQ(CountSlice(0b10, 0), 3 * 13) << "three discs of radius 2 (13 voxels each), no interpolation";
    // Group 2 sets bit 1 (0b10). Voxel (10, 12) lies at distance 2 from the press point.
    EXPECT_EQ(Mask(10, 12), 0b10);
    // Voxel 20 falls between the stamps at 10 and 30, so it stays clear.
    EXPECT_EQ(Mask(20, 10), 0);
    EXPECT_EQ(Mask(50, 40), 0);
    EXPECT_EQ(UndoHistory().Size(), 1u);
    EXPECT_TRUE(CurrentDocument().stateModified);
    EXPECT_TRUE(Undo());
    EXPECT_EQ(CountSlice(0b10, 0), 0);
}

TEST_F(ViewerControllerTest, SliceStrokesKeepOnlyTheirSliceAndUndoExactlyAfterTheWheel) {
    // Each stroke presses on slice 0 and goes on after the wheel moved it to slices 1 and 2.
    struct Case {
        const char* what;
        std::function<void()> chooseTool;
    };
    const Case cases[] = {
        {"draw", [] { Viewer().toolMode = ToolMode::Draw; }},
        {"erase all groups",
         [] {
             Viewer().toolMode = ToolMode::Erase;
             Viewer().eraseScope = int32_t(EraseScope::All);
         }},
        {"threshold stamps, current slice",
         [] {
             Viewer().toolMode = ToolMode::Threshold;
             tools::ThresholdTool().scope = tools::ThresholdScope::CurrentSlice;
             tools::ThresholdTool().low = 0;
             tools::ThresholdTool().high = 1 << 30;
         }},
        {"modify stamps (smoothing), current slice",
         [] {
             Viewer().toolMode = ToolMode::Modify;
             tools::ModifyTool().mode = tools::ModifyMode::Smoothing;
             tools::ModifyTool().scope = tools::ModifyScope::CurrentSlice;
         }},
    };
    std::mt19937 rng(2);
    for (const Case& k : cases) {
        testing_support::InstallVolume(64, 64, 3, {"a", "b", "c"});
        ResetViewForOpening(Viewer(), 64, 64);
        auto& mask = CurrentVolume().editMask;
        // Values 0..7 cover all three group bits, so every tool changes the slices it reaches.
        for (uint8_t& m : mask) m = uint8_t(rng() % 8);  // noise: every tool changes it, a full copy is big
        k.chooseTool();
        Viewer().selectedGroup = 2;
        Viewer().brushRadius = 9;
        const auto before = mask;
        const auto groupsBefore = CurrentVolume().groups;
        ViewerController c(host);
        c.LeftPress(C(20), C(20));
        // The undo snapshot holds one 4096-byte slice plus at most 64 bytes more, not the whole
        // volume.
        EXPECT_LE(UndoHistory().StoredBytes(), 4096u + 64u) << k.what << ": the press keeps only its slice";
        for (int z = 1; z <= 2; ++z) {
            // Each notch moves the stroke onto the next slice, which must then be changed and
            // still be undone exactly.
            c.Wheel(C(20), C(20), 1, false, false);
            c.Move(C(20 + 14 * z), C(20 + 10 * z), true, false, false);
            EXPECT_FALSE(std::equal(mask.begin() + z * 4096, mask.begin() + (z + 1) * 4096, before.begin() + z * 4096))
                << k.what << ": the stroke changed slice " << z;
        }
        c.LeftRelease();
        EXPECT_EQ(UndoHistory().Size(), 1u) << k.what;
        ASSERT_TRUE(Undo()) << k.what;
        EXPECT_EQ(mask, before) << k.what;
        EXPECT_EQ(CurrentVolume().groups, groupsBefore) << k.what;
        // The stroke made exactly one undo entry, so a second Undo finds nothing.
        EXPECT_FALSE(Undo()) << k.what;
    }
}

TEST_F(ViewerControllerTest, DrawOutsideTreatsHiddenGroupsAsOutside) {
    ViewerController c(host);
    CurrentVolume().groups[0].visible = false;
    CurrentVolume().editMask[size_t(10 * 64 + 10)] = 0b001;  // hidden group a
    CurrentVolume().editMask[size_t(10 * 64 + 11)] = 0b100;  // visible group c
    Viewer().toolMode = ToolMode::Draw;
    Viewer().selectedGroup = 2;
    Viewer().brushRadius = 1;
    c.LeftPress(C(10), C(10));
    // Hidden group a counts as outside, so group 2's bit is added to 0b001, giving 0b011.
    EXPECT_EQ(Mask(10, 10), 0b011);
    EXPECT_EQ(Mask(11, 10), 0b100) << "outside mode keeps off other visible groups";
}

TEST_F(ViewerControllerTest, EraseScopes) {
    ViewerController c(host);
    std::fill(CurrentVolume().editMask.begin(), CurrentVolume().editMask.end(), 0b111);
    CurrentVolume().groups[2].visible = false;
    Viewer().toolMode = ToolMode::Erase;
    Viewer().selectedGroup = 1;
    // Radius 0 acts as 1, so voxel (5, 7), at distance 2, keeps all three bits.
    Viewer().brushRadius = 0;  // clamped to 1
    c.LeftPress(C(5), C(5));
    EXPECT_EQ(Mask(5, 5), 0b110);
    EXPECT_EQ(Mask(5, 7), 0b111);
    c.LeftRelease();
    Viewer().eraseScope = 1;
    Viewer().selectedGroup = 0;  // "all" needs no selection
    c.LeftPress(C(20), C(20));
    // Scope 1 erases every visible group's bit but leaves hidden group 3's bit 2, giving 0b100.
    EXPECT_EQ(Mask(20, 20), 0b100) << "the hidden group's bit stays";
    EXPECT_EQ(UndoHistory().Size(), 2u);
}

TEST_F(ViewerControllerTest, NoUsableGroupOrOffImageDoesNothing) {
    ViewerController c(host);
    Viewer().toolMode = ToolMode::Draw;
    // There are only three groups, so group 9 paints nothing.
    Viewer().selectedGroup = 9;
    c.LeftPress(C(5), C(5));
    Viewer().selectedGroup = 1;
    // x = 520 lies past the 512-unit image but short of the panel buttons.
    c.LeftPress(520, 300);  // between the view and the panel
    EXPECT_EQ(UndoHistory().Size(), 0u);
    EXPECT_EQ(CountSlice(0xFF, 0), 0);
}

TEST_F(ViewerControllerTest, ThresholdStampsAndDragThinning) {
    ViewerController c(host);
    Viewer().toolMode = ToolMode::Threshold;
    Viewer().selectedGroup = 1;
    Viewer().brushRadius = 1;
    tools::ThresholdTool().low = 0;
    tools::ThresholdTool().high = 1 << 30;
    c.LeftPress(C(10), C(10));
    // A radius-1 disc is 5 voxels.
    EXPECT_EQ(CountSlice(1, 0), 5);
    // (12, 11) is only sqrt(5) from the last stamp, which is closer than 4, so nothing is stamped.
    c.Move(C(12), C(11), true, false, false);  // closer than 4: nothing
    EXPECT_EQ(CountSlice(1, 0), 5);
    c.Move(C(30), C(10), true, false, false);  // six stamps at x = 13, 16, 20, 23, 26, 30
    EXPECT_EQ(CountSlice(1, 0), 7 * 5) << "seven separate discs of radius 1";
    EXPECT_EQ(Mask(13, 11), 1);
    // (12, 11) is diagonal to the stamp at (13, 10), outside a radius-1 disc, while (13, 11) is
    // inside it.
    EXPECT_EQ(Mask(12, 11), 0);
    EXPECT_EQ(UndoHistory().Size(), 1u);
    EXPECT_EQ(tools::ThresholdTool().lastStampX, 30);
    EXPECT_TRUE(tools::ThresholdTool().previewOn);

    CurrentVolume().groups[0].visible = false;
    // Group 1 is groups[0], now hidden, so the press makes no undo entry.
    c.LeftPress(C(40), C(40));
    EXPECT_EQ(UndoHistory().Size(), 1u) << "a hidden group takes no stamp";
}

TEST_F(ViewerControllerTest, PanelButtonsAndModeSelector) {
    ViewerController c(host);
    c.LeftPress(560, 170);  // Add
    c.LeftPress(620, 170);  // Edit
    EXPECT_EQ(dialogs, (std::vector<bool>{false, true}));
    c.LeftPress(560, 270);  // Draw
    EXPECT_EQ(Viewer().toolMode, ToolMode::Draw);
    c.LeftPress(690, 310);  // mode selector
    EXPECT_EQ(Viewer().applyMode, 1);
    c.LeftPress(560, 310);  // Erase
    c.LeftPress(690, 310);
    EXPECT_EQ(Viewer().eraseScope, 1);
    // Of the presses here, only the Threshold button opens a tool popup.
    c.LeftPress(560, 350);  // Threshold
    EXPECT_EQ(Viewer().toolMode, ToolMode::Threshold);
    EXPECT_EQ(popups, (std::vector<int>{3}));
    c.LeftPress(560, 60);  // row 0
    EXPECT_EQ(Viewer().selectedGroup, 1);
    // Rows are 29 units tall from y = 50, so y = 84 is row 1, and its box hides groups[1].
    c.LeftPress(700, 84);  // visibility box of row 1
    EXPECT_FALSE(CurrentVolume().groups[1].visible);
    Viewer().selectedGroup = 3;
    c.LeftPress(700, 170);  // Remove the selected last of three
    EXPECT_EQ(CurrentVolume().groups.size(), 2u);
    // Removing group 3, the last, moves the selection to group 2.
    EXPECT_EQ(Viewer().selectedGroup, 2);
}

TEST_F(ViewerControllerTest, EveryToolChangeClosesThePopupsAndThePreview) {
    // The panel's tool buttons, the digit keys and the AI / Auto buttons all go one way.
    int aiDialogs = 0, routineEditors = 0;
    Plugins().openAiDialog = [&] { ++aiDialogs; };
    Plugins().openRoutineEditor = [&] { ++routineEditors; };
    struct Case {
        const char* what;
        std::function<void(ViewerController&)> act;
        ToolMode tool;
    };
    const Case cases[] = {
        {"Visualize button", [](ViewerController& c) { c.LeftPress(560, 230); }, ToolMode::Visualize},
        {"Draw button", [](ViewerController& c) { c.LeftPress(560, 270); }, ToolMode::Draw},
        {"Erase button", [](ViewerController& c) { c.LeftPress(560, 310); }, ToolMode::Erase},
        {"Island button", [](ViewerController& c) { c.LeftPress(560, 390); }, ToolMode::Island},
        {"AI button", [](ViewerController& c) { c.LeftPress(560, 470); }, ToolMode::AI},
        {"Auto button", [](ViewerController& c) { c.LeftPress(690, 470); }, ToolMode::Auto},
        {"key 2", [](ViewerController& c) { c.KeyPress({ViewerKey::Digit, 2}, 0); }, ToolMode::Erase},
    };
    // Each case starts in the threshold tool with the preview on. Every way of changing tool must
    // close the popups once and turn the preview off.
    for (const Case& k : cases) {
        ViewerController c(host);
        Viewer().toolMode = ToolMode::Threshold;
        tools::ThresholdTool().previewOn = true;
        closes = 0;
        k.act(c);
        EXPECT_EQ(closes, 1) << k.what;
        EXPECT_EQ(Viewer().toolMode, k.tool) << k.what;
        EXPECT_FALSE(tools::ThresholdTool().previewOn) << k.what;
    }
    EXPECT_EQ(aiDialogs, 1);
    EXPECT_EQ(routineEditors, 1);
    // Only the Island button opens a tool popup. AI and Auto call their own plugin hooks once
    // each.
    EXPECT_EQ(popups, (std::vector<int>{4})) << "the AI and Auto buttons open their own windows";
}

TEST_F(ViewerControllerTest, WheelSlicesZoomRadiusAndGroupScroll) {
    ViewerController c(host);
    c.Wheel(100, 100, +1, false, false);
    c.Wheel(100, 100, +1, false, false);
    c.Wheel(100, 100, +1, false, false);
    // Three notches from slice 0 stop at 2, the last of three slices.
    EXPECT_EQ(Viewer().currentSlice, 2) << "the last slice stays";
    c.Wheel(100, 100, -1, false, false);
    EXPECT_EQ(Viewer().currentSlice, 1);
    Viewer().brushRadius = 100;
    c.Wheel(100, 100, +1, false, true);
    // Radius 100 does not grow further, and radius 1 below does not shrink.
    EXPECT_EQ(Viewer().brushRadius, 100);
    Viewer().brushRadius = 1;
    c.Wheel(100, 100, -1, false, true);
    EXPECT_EQ(Viewer().brushRadius, 1);
    c.Wheel(100, 100, +1, true, false);
    EXPECT_FLOAT_EQ(Viewer().zoom, 8.0f) << "a small volume opens above zoom 4; zooming in must not shrink it";

    for (const char* n : {"d", "e", "f"}) CreateMaskGroup(n, 0);
    // With six groups and four rows shown, the list scrolls from 0 at most to 2.
    c.Wheel(600, 100, -1, false, false);  // towards the user over the list: later groups
    EXPECT_EQ(Viewer().groupScroll, 1);
    c.Wheel(600, 100, -1, false, false);
    c.Wheel(600, 100, -1, false, false);
    EXPECT_EQ(Viewer().groupScroll, 2);
    EXPECT_EQ(Viewer().currentSlice, 1) << "the list took the wheel";
}

TEST_F(ViewerControllerTest, KeysSelectToolsCycleAndUndo) {
    ViewerController c(host);
    ViewerKey digit{ViewerKey::Digit, 5};
    EXPECT_TRUE(c.KeyPress(digit, 0));
    EXPECT_EQ(Viewer().toolMode, ToolMode::GrowRegion);
    EXPECT_EQ(popups, (std::vector<int>{5}));
    digit.digit = 9;
    c.KeyPress(digit, 0);
    EXPECT_EQ(Viewer().toolMode, ToolMode::GrowRegion) << "9 only closes the popups";
    // Two closes are counted: one from selecting tool 5 and one from key 9.
    EXPECT_EQ(closes, 2);
    c.KeyPress({ViewerKey::Grave}, 0);
    EXPECT_EQ(Viewer().applyMode, 1);

    for (const char* n : {"d", "e", "f"}) CreateMaskGroup(n, 0);
    Viewer().selectedGroup = 5;
    c.KeyPress({ViewerKey::Tab}, 0);
    // Tab moves the selection from 5 to 6 and scrolls so that rows 3..6 show, groupScroll 2.
    EXPECT_EQ(Viewer().selectedGroup, 6);
    EXPECT_EQ(Viewer().groupScroll, 2) << "rows 3..6 show";

    PushUndoSnapshot();
    CurrentVolume().editMask[0] = 7;
    EXPECT_FALSE(c.KeyPress({ViewerKey::LetterZ}, 0)) << "plain z is not the viewer's";
    EXPECT_TRUE(c.KeyPress({ViewerKey::LetterZ, 0, true}, 0));
    EXPECT_EQ(CurrentVolume().editMask[0], 0);
}

TEST_F(ViewerControllerTest, PlusMinusNeedThresholdPopupAndAccelerate) {
    ViewerController c(host);
    Viewer().toolMode = ToolMode::Threshold;
    tools::ThresholdTool().low = 0;
    tools::ThresholdTool().high = 1000;
    EXPECT_FALSE(c.KeyPress({ViewerKey::Plus}, 0)) << "popup closed";
    thresholdPopup = true;
    c.KeyPress({ViewerKey::Plus}, 5000);
    // The first press and nine repeats 100 ms apart, at 5100..5900, step by 1 each, reaching 10.
    for (uint64_t t = 5100; t < 6000; t += 100) c.KeyPress({ViewerKey::Plus, 0, false, true}, t);
    EXPECT_EQ(tools::ThresholdTool().low, 10) << "ten steps of 1 within the first second";
    c.KeyPress({ViewerKey::Plus, 0, false, true}, 6000);
    c.KeyPress({ViewerKey::Plus, 0, false, true}, 6500);
    // Repeats at 6000 and 6500 step by 10 each, taking low from 10 to 30.
    EXPECT_EQ(tools::ThresholdTool().low, 30);
    c.KeyRelease({ViewerKey::Plus});
    c.KeyPress({ViewerKey::Minus}, 7000);
    // After the release, a new press steps by 1 again, taking low from 30 to 29.
    EXPECT_EQ(tools::ThresholdTool().low, 29) << "a new press starts slow again";
}

TEST_F(ViewerControllerTest, SaveShortcutNeedsPathModifiedAndVolume) {
    testing_support::TempDir dir;
    ViewerController c(host);
    const ViewerKey ctrlS{ViewerKey::LetterS, 0, true};
    EXPECT_FALSE(c.KeyPress(ctrlS, 0)) << "no session file yet";
    setCurrentSaveFile(dir / "case.kiv");
    EXPECT_FALSE(c.KeyPress(ctrlS, 0)) << "nothing modified";
    MarkModified();
    EXPECT_TRUE(c.KeyPress(ctrlS, 0));
    EXPECT_FALSE(CurrentDocument().stateModified);
    MarkModified();
    setCurrentSaveFile(dir / "no-such-folder/case.kiv");
    // A save into a missing folder still claims the key but reports an error and keeps the
    // modified flag.
    EXPECT_TRUE(c.KeyPress(ctrlS, 0));
    ASSERT_EQ(messages->entries.size(), 1u) << "a failed save is reported";
    EXPECT_EQ(messages->entries[0].caption, "Error");
    EXPECT_TRUE(CurrentDocument().stateModified);
}

TEST_F(ViewerControllerTest, PanAndBrightnessDrags) {
    ViewerController c(host);
    Viewer().zoom = 16.0f;  // the image spans 1024 canvas units
    c.MiddlePress();
    c.Move(300, 300, false, true, false);  // first move only records
    // A drag from (300, 300) to (290, 280) moves the pan by (10, 20), opposite to the mouse.
    c.Move(290, 280, false, true, false);
    EXPECT_EQ(Viewer().panX, 10);
    EXPECT_EQ(Viewer().panY, 20);
    c.MiddleRelease();
    c.RightPress(100, 100);
    // A right drag of (+10, -20) gives contrast 1.1 and brightness -0.1.
    c.Move(110, 80, false, false, true);
    EXPECT_FLOAT_EQ(Viewer().contrast, 1.1f);
    EXPECT_FLOAT_EQ(Viewer().brightness, -0.1f);
    c.RightDoubleClick(600, 100);  // on the panel: no reset
    EXPECT_FLOAT_EQ(Viewer().contrast, 1.1f);
    c.RightDoubleClick(100, 100);
    EXPECT_FLOAT_EQ(Viewer().contrast, 1.0f);
    EXPECT_FLOAT_EQ(Viewer().brightness, 0.0f);
}

TEST(ViewerPanelTest, HitTestOrderAndVisibility) {
    // HitTestPanel takes x, y, group count, scroll and tool mode. Scroll buttons appear only with
    // more than four groups.
    EXPECT_EQ(HitTestPanel(720, 50, 5, 0, 0).element, PanelElement::ScrollUp);
    EXPECT_EQ(HitTestPanel(720, 50, 4, 0, 0).element, PanelElement::None) << "no scroll buttons for 4 groups";
    // Row 3 with scroll 2 is group position 5.
    const PanelHit box = HitTestPanel(700, 50 + 29 * 3, 6, 2, 0);
    EXPECT_EQ(box.element, PanelElement::VisibilityBox);
    EXPECT_EQ(box.groupPosition, 5);
    EXPECT_EQ(HitTestPanel(600, 50 + 29 * 2, 2, 0, 0).element, PanelElement::None) << "no third row";
    EXPECT_EQ(HitTestPanel(620, 170, 0, 0, 0).element, PanelElement::None) << "Edit needs a group";
    EXPECT_EQ(HitTestPanel(690, 310, 0, 0, int(ToolMode::Visualize)).element, PanelElement::None);
    EXPECT_EQ(HitTestPanel(690, 310, 0, 0, int(ToolMode::AI)).element, PanelElement::ModeSelector);
    EXPECT_EQ(ModeSelectorLabel(int(ToolMode::Erase), 3, 1), "all");
    EXPECT_EQ(ModeSelectorLabel(int(ToolMode::Modify), 3, 1), "inside over");
    EXPECT_EQ(ModeSelectorLabel(int(ToolMode::Island), 3, 1), "");
}

}  // namespace
