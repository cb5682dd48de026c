#include <gtest/gtest.h>

#include "tools/region_grow.h"
#include "tools_fixture.h"
#include "volume/volume_state.h"

using namespace tools;

namespace {

class RegionGrowTest : public tools_testing::MaskToolTest {
protected:
    // A volume of constant value 100 with the voxel(s) given as seeds in group A (selected).
    void Flat(int w, int h, int d, const std::vector<std::array<int, 3>>& seeds, float value = 100.0f) {
        Install(w, h, d);
        std::fill(volume::CurrentVolume().voxels.begin(), volume::CurrentVolume().voxels.end(), value);
        Paint(0, seeds);
        volume::Viewer().selectedGroup = 1;
        GrowTool().low = 0;
        GrowTool().high = 200;
    }
    static size_t Count(const VoxelBits& bits) {
        size_t n = 0;
        for (size_t i = 0; i < bits.size(); ++i) n += bits.test(i);
        return n;
    }
};

TEST_F(RegionGrowTest, SupportRatioCountsOnlyInVolumeFaceNeighbours) {
    struct Case {
        std::array<int, 3> seed;
        float support;
        size_t grown;
    };
    const Case cases[] = {
        {{2, 2, 2}, 0.2f, 1},    // 1/6 < 0.2: nothing grows around an inner seed
        {{2, 2, 2}, 0.1f, 125},  // 1/6 >= 0.1: everything
        {{2, 2, 2}, 0.0f, 125},  // the test is off
        {{0, 2, 2}, 0.2f, 125},  // on a face the first candidates see 1/5 = 0.2 and the rest follows
    };
    for (const Case& c : cases) {
        Flat(5, 5, 5, {c.seed});
        GrowTool().support = c.support;
        EXPECT_EQ(Count(GrowRegion(SelectedGroupSeeds())), c.grown) << "support " << c.support;
    }
}

TEST_F(RegionGrowTest, RangeAndLocalDeltaFollowTheVoxelGrownFrom) {
    struct Case {
        float delta;
        int32_t low, high;
        size_t grown;
    };
    const Case cases[] = {
        {1.0f, 0, 100, 20},  // a ramp of 0.5 per voxel grows end to end with delta 1
        {0.4f, 0, 100, 1},   // a step of 0.5 is too much
        {1.0f, 0, 4, 9},     // values 0..4.0 only
        {1.0f, 5, 4, 1},     // low > high: nothing passes
    };
    for (const Case& c : cases) {
        Flat(20, 1, 1, {{0, 0, 0}});
        for (int x = 0; x < 20; ++x) volume::CurrentVolume().voxels[size_t(x)] = 0.5f * float(x);
        GrowTool().support = 0.0f;
        GrowTool().localDelta = c.delta;
        GrowTool().low = c.low;
        GrowTool().high = c.high;
        EXPECT_EQ(Count(GrowRegion(SelectedGroupSeeds())), c.grown) << "delta " << c.delta << " range " << c.low;
    }
}

TEST_F(RegionGrowTest, OneShotStopsAfterTenThousandWaves) {
    Flat(10010, 1, 1, {{0, 0, 0}});
    GrowTool().support = 0.0f;
    EXPECT_EQ(Count(GrowRegion(SelectedGroupSeeds())), 10001u);
}

TEST_F(RegionGrowTest, ProposedRangeByMinMaxAndMeanStd) {
    Flat(4, 1, 1, {{1, 0, 0}, {2, 0, 0}});
    volume::CurrentVolume().voxels = {0.0f, 10.4f, 19.2f, 50.0f};
    ProposeGrowRange();
    EXPECT_EQ(GrowTool().low, 10);
    EXPECT_EQ(GrowTool().high, 20);
    volume::CurrentVolume().voxels = {0.0f, 10.0f, 20.0f, 50.0f};
    ToggleGrowIntensityMode();
    EXPECT_EQ(GrowTool().low, 5);
    EXPECT_EQ(GrowTool().high, 25);
    volume::Viewer().selectedGroup = 2;  // empty group
    ProposeGrowRange();
    EXPECT_EQ(GrowTool().low, 0);
    EXPECT_EQ(GrowTool().high, 0);
}

TEST_F(RegionGrowTest, InteractiveStepsProcessStepCountFrontierVoxels) {
    Flat(13, 1, 1, {{0, 0, 0}});
    GrowTool().support = 0.0f;
    GrowTool().runMode = GrowRunMode::Interactive;
    EXPECT_FALSE(GrowApplyPressed());
    EXPECT_STREQ(GrowApplyText(GrowRun()), "Continue");
    EXPECT_EQ(Members(0).size(), 6u);  // the seed and five more, each reached from the one before
    GrowApplyPressed();
    EXPECT_EQ(Members(0).size(), 11u);
    GrowApplyPressed();                // two left, then the frontier empties
    EXPECT_EQ(Members(0).size(), 13u);
    EXPECT_FALSE(GrowRun().running);
    EXPECT_STREQ(GrowCancelText(GrowRun()), "Cancel");
}

TEST_F(RegionGrowTest, InteractiveStartWithoutSeedsWarns) {
    Flat(5, 1, 1, {});
    GrowTool().runMode = GrowRunMode::Interactive;
    GrowApplyPressed();
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_EQ(messages->entries[0].text, "No seeds found for region grow.");
    EXPECT_EQ(messages->entries[0].caption, "Region Grow Step");
    EXPECT_EQ(messages->entries[0].icon, platform::MessageIcon::Warning);
    EXPECT_FALSE(GrowRun().running);
    // A full run without seeds just closes.
    GrowTool().runMode = GrowRunMode::Full;
    EXPECT_TRUE(GrowApplyPressed());
    EXPECT_EQ(messages->entries.size(), 1u);
}

TEST_F(RegionGrowTest, CommitUsesItsOwnApplyModeTable) {
    // Voxel 0 empty, 1 in B (visible), 2 in C (hidden), 3 in A and C. All four are grown into A.
    struct Case {
        int mode;
        std::vector<uint8_t> after;
    };
    const Case cases[] = {
        {0, {1, 2, 4, 5}},  // only empty voxels: a hidden group counts as inside
        {1, {1, 3, 5, 5}},
        {2, {1, 1, 1, 1}},  // every other bit cleared, the hidden group's too
        {3, {0, 3, 5, 5}},
        {4, {0, 1, 5, 5}},  // visible bits replaced, hidden kept
        {9, {0, 2, 4, 5}},
    };
    for (const Case& c : cases) {
        Flat(4, 1, 1, {});
        mask() = {0, 2, 4, 5};
        volume::Viewer().applyMode = c.mode;
        VoxelBits all(4);
        for (size_t i = 0; i < 4; ++i) all.set(i);
        CommitGrow(all);
        EXPECT_EQ(mask(), c.after) << "mode " << c.mode;
    }
    volume::Viewer().selectedGroup = 7;  // no such group: nothing, not even a snapshot
    const size_t snapshots = volume::UndoHistory().Size();
    CommitGrow(VoxelBits(4));
    EXPECT_EQ(volume::UndoHistory().Size(), snapshots);
}

TEST_F(RegionGrowTest, DialogFlowSnapshotsProposalsAndStops) {
    Flat(9, 1, 1, {{4, 0, 0}}, 30.0f);
    GrowTool().support = 0.0f;
    GrowDialogOpened();
    EXPECT_EQ(volume::UndoHistory().Size(), 1u);
    EXPECT_EQ(GrowTool().low, 30);
    EXPECT_EQ(GrowTool().high, 30);

    ToggleGrowRunMode();  // to Interactive: the dialog is rebuilt, with another snapshot
    EXPECT_EQ(volume::UndoHistory().Size(), 2u);
    GrowTool().stepCount = 1;
    GrowApplyPressed();
    EXPECT_TRUE(GrowRun().running);
    EXPECT_EQ(Members(0).size(), 3u);
    StopGrow();  // what was committed stays
    EXPECT_FALSE(GrowRun().running);
    EXPECT_TRUE(GrowRun().frontier.empty());
    EXPECT_EQ(Members(0).size(), 3u);

    ToggleGrowRunMode();  // back to Full: one commit of everything, and the dialog closes
    EXPECT_TRUE(GrowApplyPressed());
    EXPECT_EQ(Members(0).size(), 9u);
}

TEST_F(RegionGrowTest, SettingButtonsStepAndClamp) {
    GrowSettings& s = GrowTool();
    for (int i = 0; i < 12; ++i) AdjustGrowSupport(+1);
    EXPECT_EQ(GrowSupportText(s), "1.0");
    for (int i = 0; i < 7; ++i) AdjustGrowSupport(-1);
    EXPECT_FLOAT_EQ(s.support, 0.3f);
    for (int i = 0; i < 20; ++i) AdjustGrowLocalDelta(-1);
    EXPECT_EQ(GrowLocalDeltaText(s), "1");
    AdjustGrowLocalDelta(+1);
    EXPECT_EQ(s.localDelta, 6.0f);
    for (int i = 0; i < 200; ++i) AdjustGrowLocalDelta(+1);
    EXPECT_EQ(s.localDelta, 500.0f);
    CycleGrowStepUnit();
    CycleGrowStepUnit();
    EXPECT_EQ(GrowStepUnitText(s), "x100");
    for (int i = 0; i < 11; ++i) AdjustGrowStepCount(+1);
    EXPECT_EQ(s.stepCount, 1000);
    AdjustGrowStepCount(-1);
    EXPECT_EQ(s.stepCount, 900);
    for (int i = 0; i < 10; ++i) AdjustGrowStepCount(-1);
    EXPECT_EQ(s.stepCount, 1);
    CycleGrowStepUnit();
    EXPECT_EQ(GrowStepUnitText(s), "x1");
    EXPECT_STREQ(GrowIntensityModeText(s), "Min-Max");
    EXPECT_STREQ(GrowRunModeText(s), "Full");
}

}  // namespace
