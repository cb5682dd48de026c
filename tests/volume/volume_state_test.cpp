/*
 * Tests the volume editing state: the per-voxel merge rule for apply modes, installing volumes
 * (mask sizing, data range, viewer reset), the ten-deep undo stack, creating, editing, removing
 * and cycling mask groups, the colours offered to a group, and matching routine groups to existing
 * ones. Most tests build volumes with InstallVolume or RampVolume on the StateFixture base, then
 * check shared state through CurrentVolume, Viewer, CurrentDocument and UndoHistory. Each mask
 * byte holds one bit per group, so group g is bit g and a ninth group is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "volume/document.h"
#include "volume/volume_state.h"

using namespace volume;
using testing_support::InstallVolume;
using testing_support::RampVolume;

namespace {

// Empty subclass that gives the TEST_F cases below the StateFixture base.
class VolumeStateTest : public testing_support::StateFixture {};

TEST(ApplyModeTest, MergeRuleTable) {
    // Groups: bit0 visible target, bit1 visible other, bit2 hidden.
    const uint8_t t = 0b001, V = 0b011;
    struct Case {
        int mode;
        uint8_t before, after;
        const char* why;
    };
    // Replace and inside replace clear every bit in V before setting t, so 0b110 becomes 0b100 and
    // then 0b101; the hidden bit survives.
    const Case cases[] = {
        {0, 0b000, 0b001, "outside: empty voxel joins"},
        {0, 0b010, 0b010, "outside: voxel of another visible group stays"},
        {0, 0b100, 0b101, "outside: voxel only in a hidden group counts as outside"},
        {1, 0b110, 0b111, "over: always adds"},
        {2, 0b110, 0b101, "replace: clears visible bits, keeps the hidden group's bit"},
        {2, 0b000, 0b001, "replace: empty voxel joins"},
        {3, 0b000, 0b000, "inside over: empty voxel stays empty"},
        {3, 0b010, 0b011, "inside over: voxel of a visible group gains the target"},
        {3, 0b001, 0b001, "inside over: voxel already in the target is unchanged"},
        {3, 0b100, 0b100, "inside over: hidden-only voxel counts as outside"},
        {4, 0b110, 0b101, "inside replace: visible member moves to the target"},
        {4, 0b000, 0b000, "inside replace: empty voxel stays empty"},
        {5, 0b010, 0b010, "unknown mode changes nothing"},
        {-1, 0b000, 0b000, "unknown mode changes nothing"},
    };
    // The why text is printed only when a row fails, naming that row.
    for (const Case& c : cases) EXPECT_EQ(MergeApplyMode(c.before, t, V, c.mode), c.after) << c.why;
}

TEST_F(VolumeStateTest, SetVolumeSizesMaskAndComputesDataRange) {
    struct Case {
        std::vector<uint8_t> mask;
        std::vector<uint8_t> expected;
    };
    // The 2x2x2 volume has eight voxels: a shorter mask is zero-padded to eight, a longer one is
    // cut to its first eight, and an empty one becomes all zeros.
    const Case cases[] = {
        {{}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {{1, 2, 3}, {1, 2, 3, 0, 0, 0, 0, 0}},
        {{1, 1, 1, 1, 1, 1, 1, 1, 7, 7}, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        VolumeData d = RampVolume(2, 2, 2);
        // -1024.5 truncates toward zero to -1024 and 3071.9 to 3071, and the NaN at index 4 must
        // affect neither bound.
        d.voxels = {-1024.5f, 3071.9f, 0, 0, std::numeric_limits<float>::quiet_NaN(), 5, 6, 7};
        d.mask = c.mask;
        // Nonzero beforehand, so the check below proves SetVolume resets the slice to 0.
        Viewer().currentSlice = 1;
        ASSERT_TRUE(SetVolume(std::move(d)));
        EXPECT_EQ(CurrentVolume().editMask, c.expected);
        EXPECT_EQ(Viewer().currentSlice, 0);
        EXPECT_EQ(CurrentVolume().dataMin, -1024);  // truncated toward zero, NaN ignored
        EXPECT_EQ(CurrentVolume().dataMax, 3071);
    }
}

TEST_F(VolumeStateTest, SetVolumeRefusesVoxelCountThatDisagreesWithSize) {
    // A known volume goes in first, so the refused call can be shown to leave its depth and group
    // untouched.
    InstallVolume(2, 2, 1, {"keep"});
    VolumeData bad = RampVolume(2, 2, 2);
    // Seven voxels for a size that needs eight.
    bad.voxels.pop_back();
    EXPECT_FALSE(SetVolume(std::move(bad)));
    EXPECT_EQ(CurrentVolume().depth, 1);
    EXPECT_EQ(CurrentVolume().groups.size(), 1u);
}

TEST_F(VolumeStateTest, SetVolumeKeepsViewerSettingsAndClearsUndo) {
    InstallVolume(2, 2, 1, {"a", "b"});
    // selectedGroup counts from 1 in these tests, with 0 for no selection, as the cycling test
    // below shows.
    Viewer().selectedGroup = 2;
    Viewer().brushRadius = 9;
    // Snapshot of the old volume; installing another one must empty the history so this snapshot
    // can't be applied to the new mask.
    PushUndoSnapshot();
    InstallVolume(4, 4, 1);
    EXPECT_EQ(Viewer().selectedGroup, 2);  // now points past the list: no usable selection
    EXPECT_EQ(Viewer().UsableSelection(CurrentVolume().GroupCount()), -1);
    EXPECT_EQ(Viewer().brushRadius, 9);
    EXPECT_FALSE(Undo()) << "a snapshot of the previous volume must never be restored";
}

TEST_F(VolumeStateTest, VolumeOfOtherDimensionsStartsWithTheOpeningView) {
    struct Case {
        int w, h;
        float zoom;
        int32_t panX, panY;
    };
    // After zooming in on a 128 x 128 x 2 volume and panning to (300, 200):
    const Case cases[] = {
        {64, 64, 8.0f, 0, 0},     // other size: the opening zoom, no pan
        {128, 64, 8.0f, 0, 0},    // one side differs
        {128, 128, 6.0f, 300, 200},  // same slice size (another series of the study): the view stays
    };
    for (const Case& c : cases) {
        InstallVolume(128, 128, 2);
        Viewer().zoom = 6.0f;
        Viewer().panX = 300;
        Viewer().panY = 200;
        // Set before each install to show that no install resets it.
        Viewer().uiScale = 1.5f;
        InstallVolume(c.w, c.h, 3);
        EXPECT_FLOAT_EQ(Viewer().zoom, c.zoom) << c.w << "x" << c.h;
        EXPECT_EQ(Viewer().panX, c.panX) << c.w << "x" << c.h;
        EXPECT_EQ(Viewer().panY, c.panY) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(Viewer().uiScale, 1.5f) << "the scale follows the window, not the volume";
    }
}

TEST_F(VolumeStateTest, UndoRestoresMaskAndGroupsBitExactly) {
    InstallVolume(16, 16, 4, {"a", "b"});
    auto& mask = CurrentVolume().editMask;
    // Every fifth voxel gets i % 4, so bits 0 and 1 appear in all four combinations, and the rest
    // stay 0.
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t((i * 7919) % 5 == 0 ? i % 4 : 0);
    const auto savedMask = mask;
    const auto savedGroups = CurrentVolume().groups;
    PushUndoSnapshot();
    // Mask, a name and a visibility flag all change after the snapshot, so Undo must restore both
    // the mask and every group field.
    std::fill(mask.begin(), mask.end(), 3);
    CurrentVolume().groups[0].name = "changed";
    CurrentVolume().groups[1].visible = false;
    int repaints = 0;
    // Counts repaint requests; a single Undo must cause exactly one.
    Hooks().repaintViewer = [&] { ++repaints; };
    CurrentDocument().stateModified = true;

    ASSERT_TRUE(Undo());
    EXPECT_EQ(CurrentVolume().editMask, savedMask);
    EXPECT_EQ(CurrentVolume().groups, savedGroups);
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(CurrentDocument().stateModified) << "undo leaves the modified flag alone";
    // Only one snapshot was pushed, so nothing is left to undo.
    EXPECT_FALSE(Undo());
}

TEST_F(VolumeStateTest, UndoHoldsTenSnapshots) {
    InstallVolume(4, 4, 1, {"a"});
    // Each push stores the value before its edit: 0 for edit 1, up to 10 for edit 11. Of these
    // eleven the stack keeps the newest ten, 1 to 10, which the loop below pops in reverse.
    for (int edit = 1; edit <= 11; ++edit) {
        PushUndoSnapshot();
        CurrentVolume().editMask[0] = uint8_t(edit);
    }
    EXPECT_EQ(UndoHistory().Size(), 10u);
    for (int expected = 10; expected >= 1; --expected) {
        ASSERT_TRUE(Undo());
        EXPECT_EQ(CurrentVolume().editMask[0], expected);
    }
    EXPECT_FALSE(Undo()) << "the first edit fell off the ten-deep stack";
    EXPECT_EQ(CurrentVolume().editMask[0], 1);
}

TEST_F(VolumeStateTest, RemoveMaskGroupRenumbersBits) {
    struct Case {
        int remove;
        uint8_t before, after;
    };
    // Removing group k drops bit k and shifts every higher bit down one: removing 1 from 0b101
    // moves bit 2 to bit 1, giving 0b011; removing 2 gives 0b001.
    const Case cases[] = {
        {1, 0b101, 0b011}, {0, 0b101, 0b010}, {2, 0b101, 0b001}, {0, 0b001, 0b000}, {1, 0b110, 0b010},
    };
    for (const Case& c : cases) {
        InstallVolume(1, 1, 1, {"g0", "g1", "g2"});
        CurrentVolume().editMask[0] = c.before;
        RemoveMaskGroup(c.remove);
        EXPECT_EQ(CurrentVolume().editMask[0], c.after) << "removing " << c.remove;
        EXPECT_EQ(CurrentVolume().groups.size(), 2u);
    }
}

TEST_F(VolumeStateTest, RemoveGroupAdjustsSelectionScrollAndModified) {
    InstallVolume(2, 1, 1, {"only"});
    // Voxel 0 belongs to the only group, voxel 1 to none.
    CurrentVolume().editMask = {1, 0};
    Viewer().selectedGroup = 1;
    RemoveMaskGroup(0);
    EXPECT_TRUE(CurrentVolume().groups.empty());
    EXPECT_EQ(CurrentVolume().editMask, (std::vector<uint8_t>{0, 0}));
    // With no groups left the selection falls back to 0.
    EXPECT_EQ(Viewer().selectedGroup, 0);
    EXPECT_TRUE(CurrentDocument().stateModified);
    EXPECT_EQ(UndoHistory().Size(), 0u) << "removal takes no undo snapshot";

    InstallVolume(1, 1, 1, {"a", "b", "c", "d", "e", "f"});
    Viewer().selectedGroup = 6;
    Viewer().groupScroll = 2;
    // Removing the sixth group while it is selected moves the selection to the new last group, 5,
    // and scrolls the list back by one.
    RemoveMaskGroup(5);
    EXPECT_EQ(Viewer().selectedGroup, 5);
    EXPECT_EQ(Viewer().groupScroll, 1);
    RemoveMaskGroup(17);  // invalid position: nothing happens
    EXPECT_EQ(CurrentVolume().groups.size(), 5u);
}

TEST_F(VolumeStateTest, GroupCreationAndEditing) {
    InstallVolume(1, 1, 1);
    EXPECT_FALSE(CreateMaskGroup("", 0)) << "an empty name creates nothing";
    // Eight groups use all eight bits of a mask byte.
    for (int g = 0; g < 8; ++g) ASSERT_TRUE(CreateMaskGroup("g" + std::to_string(g), uint8_t(g)));
    EXPECT_FALSE(CreateMaskGroup("ninth", 0));
    EXPECT_EQ(CurrentVolume().groups.size(), 8u);
    EXPECT_TRUE(CurrentVolume().groups[7].visible);

    // Editing changes name and colour but keeps the group visible.
    EditMaskGroup(2, "renamed", 5);
    EXPECT_EQ(CurrentVolume().groups[2], (MaskGroup{"renamed", 5, true}));
    EditMaskGroup(2, "", 1);
    EXPECT_EQ(CurrentVolume().groups[2].name, "renamed") << "an empty name leaves the group unchanged";

    CurrentDocument().stateModified = false;
    ToggleGroupVisibility(2);
    EXPECT_FALSE(CurrentVolume().groups[2].visible);
    EXPECT_FALSE(CurrentDocument().stateModified) << "visibility is not a change of the working state";
    // Hiding group 2 removes bit 2 from the visible bits: 0b11111111 becomes 0b11111011.
    EXPECT_EQ(CurrentVolume().visibleBits(), 0b11111011);
}

TEST_F(VolumeStateTest, CycleSelectionWrapsAndScrollsIntoView) {
    InstallVolume(1, 1, 1, {"a", "b", "c", "d", "e", "f"});
    Viewer().selectedGroup = 4;
    // From 4 the selection moves to 5 and the list scrolls by one; two more steps give 6 and then
    // wrap to 1, scrolling back to 0.
    CycleGroupSelection();
    EXPECT_EQ(Viewer().selectedGroup, 5);
    EXPECT_EQ(Viewer().groupScroll, 1);
    CycleGroupSelection();
    CycleGroupSelection();
    EXPECT_EQ(Viewer().selectedGroup, 1);
    EXPECT_EQ(Viewer().groupScroll, 0);
    // An out-of-range selection also restarts at 1.
    Viewer().selectedGroup = 42;
    CycleGroupSelection();
    EXPECT_EQ(Viewer().selectedGroup, 1);
}

TEST(GroupColoursTest, OfferedColoursLeaveOutOtherGroups) {
    // Of colours 0 to 7, those used by the listed groups are left out; passing a group's index
    // keeps that group's own colour offered even when another group shares it.
    EXPECT_EQ(OfferedColours({0, 2, 3}), (std::vector<int>{1, 4, 5, 6, 7}));
    EXPECT_EQ(OfferedColours({0, 2, 3}, 1), (std::vector<int>{1, 2, 4, 5, 6, 7})) << "own colour stays offered";
    EXPECT_TRUE(OfferedColours({0, 1, 2, 3, 4, 5, 6, 7}).empty());
    EXPECT_EQ(OfferedColours({2, 2, 3}, 1), (std::vector<int>{0, 1, 2, 4, 5, 6, 7})) << "own colour shared by another";
    EXPECT_EQ(OfferedColours({2, 2, 3}, 0), (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(OfferedColours({2, 2, 3}), (std::vector<int>{0, 1, 4, 5, 6, 7}));
}

TEST_F(VolumeStateTest, ResolveRoutineGroupsByNameThenColourThenNew) {
    InstallVolume(1, 1, 1);
    CurrentVolume().groups = {{"X", 2, true}};
    // A has no name match and takes X by its colour, renaming it; B's only colour match is taken,
    // so a new group is appended. Neither step pushes undo or marks the document modified.
    const auto result = ResolveRoutineGroups({{"A", 2}, {"B", 2}});
    EXPECT_EQ(result, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(CurrentVolume().groups, (std::vector<MaskGroup>{{"A", 2, true}, {"B", 2, true}}));
    EXPECT_EQ(UndoHistory().Size(), 0u);
    EXPECT_FALSE(CurrentDocument().stateModified);

    // A name match wins over an earlier colour match, and hidden groups are only taken by name.
    CurrentVolume().groups = {{"other", 4, true}, {"Liver", 1, false}, {"hidden", 4, false}};
    // Liver matches the hidden group 1 by name, which takes the routine's colour 4 and becomes
    // visible; Kidney takes the visible colour-4 group 0, while the hidden colour-4 group 2 is
    // skipped.
    EXPECT_EQ(ResolveRoutineGroups({{"Liver", 4}, {"Kidney", 4}}), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(CurrentVolume().groups[1], (MaskGroup{"Liver", 4, true}));
    EXPECT_EQ(CurrentVolume().groups[0].name, "Kidney");
    EXPECT_EQ(CurrentVolume().groups[2].name, "hidden");
}

TEST_F(VolumeStateTest, ResolveRoutineGroupsWithEightGroupsLeavesUnmatchedOut) {
    InstallVolume(1, 1, 1, {"a", "b", "c", "d", "e", "f", "g", "h"});
    // zzz has no name match and takes group 0 by colour; c matches by name at index 2.
    EXPECT_EQ(ResolveRoutineGroups({{"zzz", 0}, {"c", 7}}), (std::vector<int32_t>{0, 2}));
    // new1 takes group 3 by colour; new2's only colour match is already taken and a ninth group
    // can't be added, so it gets -1 and nothing is created.
    EXPECT_EQ(ResolveRoutineGroups({{"new1", 3}, {"new2", 3}}), (std::vector<int32_t>{3, -1}));
    EXPECT_EQ(CurrentVolume().groups.size(), 8u);
}

TEST_F(VolumeStateTest, MarkModifiedRefreshesTitle) {
    std::vector<std::string> titles;
    // Collects every title the hook receives, in order.
    SetMainTitleHook([&](const std::string& t) { titles.push_back(t); });
    // With no save file the title is only the application name; once a file is set the file name
    // follows, with a trailing * while modified.
    MarkModified();
    setCurrentSaveFile("/data/case1.kiv");
    MarkModified();
    ClearModified();
    // Unhooked before the checks, as the lambda refers to the local vector.
    SetMainTitleHook(nullptr);
    EXPECT_EQ(titles, (std::vector<std::string>{"QuorvelAIBridge", "QuorvelAIBridge - case1.kiv*",
                                                "QuorvelAIBridge - case1.kiv"}));
    // An empty name clears the save file so later tests start without one.
    setCurrentSaveFile("");
    EXPECT_EQ(CurrentDocument().currentSaveFileName, "");
}

}  // namespace
