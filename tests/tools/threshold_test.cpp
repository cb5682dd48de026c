/*
 * Tests the threshold tool in two layers. ApplyThreshold is run on installed volumes over the
 * whole volume or a disc on one slice, checking which voxels join the group and when an undo
 * snapshot and the modified flag appear. The pure helpers (drag-stamp spacing, range
 * normalisation, sliders, typed fields, key steps and the preview pulse) are exercised on a bare
 * ThresholdToolState with no volume. SetUp resets the shared tool state before each fixture test,
 * so the order of tests never matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "tools/threshold.h"
#include "tools/threshold_input.h"
#include "tools/threshold_range.h"
#include "volume/document.h"
#include "volume/volume_state.h"

using namespace tools;
using volume::CurrentVolume;
using volume::Viewer;

namespace {

class ThresholdTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        // The slice-scope tests set no scope or disc centre, so they rely on this reset leaving
        // the defaults in place.
        ThresholdTool() = {};
    }
    // Indices whose bit `group` is set, in ascending order, so they can be compared directly with
    // the sorted expected lists.
    static std::vector<int> Members(int group) {
        std::vector<int> members;
        const auto& mask = CurrentVolume().editMask;
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i] >> group & 1) members.push_back(int(i));
        return members;
    }
};

TEST_F(ThresholdTest, KindsSelectVoxelsOverWholeVolume) {
    struct Case {
        int kind;
        float low, high;
        std::vector<int> members;
    };
    // The expected lists treat voxel i as holding the value i. For example, kind 0 with 2..4 keeps
    // {2, 3, 4}, and kind 1 from 6 keeps {6, 7}.
    const Case cases[] = {
        {0, 2, 4, {2, 3, 4}},
        {0, 5, 5, {5}},
        {1, 6, -100, {6, 7}},  // AtLeast ignores high
        {2, 1e9f, 1, {0, 1}},  // AtMost ignores low
        {0, 4, 2, {}},
        {3, 0, 100, {}},  // unknown kind lets nothing pass
    };
    for (const Case& c : cases) {
        testing_support::InstallVolume(2, 2, 2, {"g"});
        CurrentVolume().voxels[6] = 6.0f;
        ThresholdTool().scope = ThresholdScope::FullVolume;
        ApplyThreshold(0, {c.kind, 1, c.low, c.high}, true);
        EXPECT_EQ(Members(0), c.members) << "kind " << c.kind;
        // Every case reinstalls the volume, so exactly one snapshot is expected per apply, even
        // when nothing passes.
        EXPECT_EQ(volume::UndoHistory().Size(), 1u);
        EXPECT_TRUE(volume::CurrentDocument().stateModified);
    }
}

TEST_F(ThresholdTest, NanNeverPasses) {
    testing_support::InstallVolume(3, 1, 1, {"g"});
    CurrentVolume().voxels = {std::numeric_limits<float>::quiet_NaN(), 1, std::numeric_limits<float>::infinity()};
    ThresholdTool().scope = ThresholdScope::FullVolume;
    // NaN fails every comparison, so it stays out even against a range opening at minus infinity,
    // while +infinity passes AtLeast 0.
    ApplyThreshold(0, {1, 1, -std::numeric_limits<float>::infinity(), 0}, false);
    EXPECT_EQ(Members(0), (std::vector<int>{1, 2}));
}

// The first 16 of the 32 voxels belong to "other". With range 10..25, voxels 10..15 pass the test
// but are skipped, leaving 16..25.
TEST_F(ThresholdTest, OutsideModeSkipsVoxelsOfOtherVisibleGroups) {
    testing_support::InstallVolume(4, 4, 2, {"target", "other"});
    auto& mask = CurrentVolume().editMask;
    for (size_t i = 0; i < mask.size() / 2; ++i) mask[i] = 0b10;
    ThresholdTool().scope = ThresholdScope::FullVolume;
    ApplyThreshold(0, {0, 0, 10, 25}, true);
    EXPECT_EQ(Members(0), (std::vector<int>{16, 17, 18, 19, 20, 21, 22, 23, 24, 25}));
}

// Group 1 is hidden, and -1 and 2 are out of range. None of them may push a snapshot or mark the
// document modified.
TEST_F(ThresholdTest, HiddenOrInvalidGroupChangesNothing) {
    testing_support::InstallVolume(4, 4, 1, {"a", "b"}, {1});
    ThresholdTool().scope = ThresholdScope::FullVolume;
    for (int group : {1, -1, 2}) {
        ApplyThreshold(group, {1, 1, 0, 0}, true);
        EXPECT_EQ(volume::UndoHistory().Size(), 0u);
        EXPECT_FALSE(volume::CurrentDocument().stateModified);
    }
}

TEST_F(ThresholdTest, SliceScopeStampsDiscAroundCentreOfCurrentSlice) {
    testing_support::InstallVolume(21, 21, 3, {"g"});
    Viewer().brushRadius = 5;
    Viewer().currentSlice = 1;
    ApplyThreshold(0, {1, 1, 0, 0}, true);  // disc centre never set: slice centre (10, 10)
    const auto members = Members(0);
    int inDisc = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) inDisc += (x - 10) * (x - 10) + (y - 10) * (y - 10) <= 25;
    ASSERT_EQ(int(members.size()), inDisc);
    for (int i : members) {
        // 441 = 21 * 21 voxels per slice, so the index splits back into z, y and x.
        const int z = i / 441, y = i % 441 / 21, x = i % 21;
        EXPECT_EQ(z, 1);
        EXPECT_LE((x - 10) * (x - 10) + (y - 10) * (y - 10), 25);
    }
}

// Slice 99 is clamped to slice 1, whose voxels start at 8 * 6 = 48. The disc of radius 3 around
// (0, 5) keeps only the part inside the 8x6 slice.
TEST_F(ThresholdTest, SliceScopeDiscClipsAtEdgesAndClampsSlice) {
    testing_support::InstallVolume(8, 6, 2, {"g"});
    Viewer().brushRadius = 3;
    Viewer().currentSlice = 99;  // clamped to the last slice
    ThresholdTool().discX = 0;
    ThresholdTool().discY = 5;
    ApplyThreshold(0, {1, 1, 0, 0}, true);
    std::vector<int> expected;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            if (x * x + (y - 5) * (y - 5) <= 9) expected.push_back(48 + y * 8 + x);
    EXPECT_EQ(Members(0), expected);
}

// Only the groups are set and no volume is installed. The apply still records a snapshot and marks
// the document modified.
TEST_F(ThresholdTest, NoVolumeStillPushesAndMarksModified) {
    CurrentVolume().groups = {{"g", 0, true}};
    ApplyThreshold(0, {0, 0, 0, 1}, true);
    EXPECT_EQ(volume::UndoHistory().Size(), 1u);
    EXPECT_TRUE(volume::CurrentDocument().stateModified);
}

TEST_F(ThresholdTest, InteractiveParamsUseCurrentKindModeAndRange) {
    ThresholdTool().currentKind = 2;
    ThresholdTool().low = -5;
    ThresholdTool().high = 70;
    Viewer().applyMode = 3;
    const ThresholdParams p = InteractiveThresholdParams();
    EXPECT_EQ(p.kind, 2);
    EXPECT_EQ(p.mode, 3);
    EXPECT_EQ(p.low, -5.0f);
    EXPECT_EQ(p.high, 70.0f);
}

TEST(DragStampTest, SpacingAndCount) {
    using P = VoxelPoint;
    EXPECT_TRUE(PlanDragStamps({10, 10}, {12, 11}).empty()) << "closer than 4 voxels";
    // The 20-voxel gap is split into six steps of 3.33, and each offset is truncated: 13, 16, 20,
    // 23, 26, 30. The end point is always the last stamp.
    EXPECT_EQ(PlanDragStamps({10, 10}, {30, 10}),
              (std::vector<P>{{13, 10}, {16, 10}, {20, 10}, {23, 10}, {26, 10}, {30, 10}}));
    EXPECT_EQ(PlanDragStamps({10, 10}, {14, 10}), (std::vector<P>{{12, 10}, {14, 10}})) << "exactly 4 apart";
    EXPECT_EQ(PlanDragStamps({-1, -1}, {7, 8}), (std::vector<P>{{7, 8}})) << "first stamp of a drag";
    EXPECT_EQ(PlanDragStamps({20, 20}, {10, 17}), (std::vector<P>{{17, 19}, {14, 18}, {10, 17}}))
        << "steps truncate toward zero";
    // The count is capped at 32 stamps, so the first stamp lands at 1000 / 32 = 31.25, truncated
    // to 31.
    const auto far = PlanDragStamps({0, 0}, {1000, 0});
    EXPECT_EQ(far.size(), 32u);
    EXPECT_EQ(far.back(), (P{1000, 0}));
    EXPECT_EQ(far.front(), (P{31, 0}));
}

TEST(ThresholdRangeTest, OpeningNormalisesRange) {
    struct Case {
        int low, high, expectedLow, expectedHigh;
    };
    const Case cases[] = {
        {0, 0, -1024, 3071},       // fresh state: whole data range
        {100, 50, -1024, 3071},    // empty interval
        {-2000, 50, -1024, 3071},  // below the data
        {10, 5000, -1024, 3071},   // above the data
        {10, 50, 10, 50},          // kept
    };
    for (const Case& c : cases) {
        ThresholdToolState s;
        s.low = c.low;
        s.high = c.high;
        s.adjustTarget = AdjustTarget::Max;
        // -1024..3071 is the data range. Any interval that is empty, unset or outside it resets to
        // the full range, and opening also resets the target to Min and turns the preview on.
        NormaliseRangeOnOpen(s, -1024, 3071);
        EXPECT_EQ(s.low, c.expectedLow);
        EXPECT_EQ(s.high, c.expectedHigh);
        EXPECT_EQ(s.adjustTarget, AdjustTarget::Min);
        EXPECT_TRUE(s.previewOn);
    }
}

TEST(ThresholdRangeTest, SlidersAndFieldsKeepLowBelowHigh) {
    ThresholdToolState s;
    s.low = 10;
    s.high = 50;
    // Each slider is clamped by the other bound: a low of 80 stops at high 50, and a high of 20
    // stops at low 50.
    MinSliderMoved(s, 80);
    EXPECT_EQ(s.low, 50);
    MaxSliderMoved(s, 20);
    EXPECT_EQ(s.high, 50);
    MinFieldEntered(s, "70");
    EXPECT_EQ(s.low, 50) << "min above high clamps to high";
    MinFieldEntered(s, "-3000");
    EXPECT_EQ(s.low, -3000) << "Enter only bounds by high";
    MinFieldLeft(s, "-3000", -1024);
    EXPECT_EQ(s.low, -1024) << "leaving the field clamps to the data";
    MaxFieldEntered(s, "abc");
    EXPECT_EQ(s.high, 0) << "no digits read as 0";
    MaxFieldLeft(s, "99999", 3071);
    EXPECT_EQ(s.high, 3071);
}

TEST(ThresholdRangeTest, TypedIntegers) {
    const std::pair<const char*, int32_t> cases[] = {
        {"42", 42}, {"  -17x", -17}, {"+8", 8}, {"", 0}, {"x5", 0}, {"12.9", 12}, {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    // Leading spaces and a sign are accepted, reading stops at the first non-digit, and values
    // beyond int32 saturate at its limits.
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseTypedInteger(text), value) << text;
}

TEST(ThresholdRangeTest, KeysStepByOneThenTenWithinBounds) {
    ThresholdToolState s;
    s.low = 0;
    s.high = 100;
    // With a third argument below 1000 each press moves by one (0 to 2 here); from 1000 on it
    // moves by ten. The last two arguments bound the value, as does the other end of the range.
    AdjustByKey(s, +1, 0, -50, 200);
    AdjustByKey(s, +1, 999, -50, 200);
    EXPECT_EQ(s.low, 2);
    AdjustByKey(s, +1, 1000, -50, 200);
    EXPECT_EQ(s.low, 12);
    for (int i = 0; i < 20; ++i) AdjustByKey(s, +1, 1500, -50, 200);
    EXPECT_EQ(s.low, 100) << "min never passes high";
    ToggleAdjustTarget(s);
    EXPECT_EQ(AdjustTargetLabel(s), "Adjust: Max  (\\ to switch)");
    for (int i = 0; i < 20; ++i) AdjustByKey(s, -1, 1500, -50, 200);
    EXPECT_EQ(s.high, 100) << "max never drops below low";
    for (int i = 0; i < 20; ++i) AdjustByKey(s, +1, 1500, -50, 200);
    EXPECT_EQ(s.high, 200);
    ToggleAdjustTarget(s);
    EXPECT_EQ(AdjustTargetLabel(s), "Adjust: Min  (\\ to switch)");
}

TEST(ThresholdPreviewTest, AlphaPulsesBetweenBounds) {
    ThresholdToolState t;
    std::vector<int> hundredths;
    // The alpha rises by 0.05 from 0 up to 0.80, falls back to 0.20, then turns upward again.
    for (int i = 0; i < 30; ++i) {
        StepPreviewAlpha(t);
        hundredths.push_back(int(t.previewAlpha * 100 + 0.5f));
    }
    const std::vector<int> expected = {5,  10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75,
                                       80, 75, 70, 65, 60, 55, 50, 45, 40, 35, 30, 25, 20, 25, 30};
    EXPECT_EQ(hundredths, expected);
}

}  // namespace
