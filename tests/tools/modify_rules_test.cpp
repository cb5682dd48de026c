// The modify operations on small hand-made shapes, and the popup rules that feed ModifyClick.

#include <gtest/gtest.h>

#include "tools/modify_tool.h"
#include "tools_fixture.h"
#include "volume/document.h"
#include "volume/volume_state.h"

using namespace tools;

namespace {

// Adds helpers for building boxes and reading single bits to the shared mask fixture.
class ModifyRulesTest : public tools_testing::MaskToolTest {
protected:
    // Reads bit g of voxel (x, y, z) of the current mask.
    bool In(int g, int x, int y, int z) { return mask()[grid().Index(x, y, z)] >> g & 1; }
    // Paints an inclusive box one voxel at a time through Paint.
    void Box(int g, int x0, int y0, int z0, int x1, int y1, int z1) {
        for (int z = z0; z <= z1; ++z)
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) Paint(g, {{x, y, z}});
    }
    // Full-volume parameters with no click position and no disc.
    static ModifyParams Volume3d(int amount, int mode) { return {amount, mode, false, -1, -1, 0}; }
};

// The slabs cover z 0 to 3 and z 5 to 8, leaving the plane z = 4 empty between them.
TEST_F(ModifyRulesTest, ClosingFillsAGapPlaneUpToTheFaces) {
    Install(9, 9, 9);
    Box(0, 0, 0, 0, 8, 8, 3);  // two slabs with the plane z = 4 empty between them
    Box(0, 0, 0, 5, 8, 8, 8);
    // With the true argument, the run leaves one undo snapshot and marks the document modified.
    Closing(0, Volume3d(1, int(volume::ApplyMode::Replace)), true);
    EXPECT_EQ(Members(0).size(), 9u * 9u * 9u) << "the gap plane is filled up to the x and y faces";
    EXPECT_EQ(volume::UndoHistory().Size(), 1u);
    EXPECT_TRUE(volume::CurrentDocument().stateModified);

    // After dilation by radius 1, (4,4,4) is covered from both sides, but its face neighbour
    // (4,3,4) is not. Erosion therefore removes (4,4,4) again and only the two voxels remain.
    Install(9, 9, 9);  // two single voxels two apart are not bridged
    Paint(0, {{3, 4, 4}, {5, 4, 4}});
    Closing(0, Volume3d(1, int(volume::ApplyMode::Over)), false);
    EXPECT_EQ(Members(0).size(), 2u);
}

TEST_F(ModifyRulesTest, ClosingNeverRemovesAVoxelOfAGroupThatTouchesEveryFace) {
    // Group A covers every face of the volume over a random inside shared with the other groups;
    // whatever the mode, scope and radius, the closing keeps every voxel A had.
    for (bool sliceOnly : {false, true})
        for (int mode = 0; mode < volume::ApplyModeCount; ++mode)
            for (int r : {1, 3}) {
                Install(10, 9, 7);
                RandomMask(uint32_t(7 + mode), 0.5);
                const reference::Grid g = grid();
                // Sets bit 0 on every voxel of the six faces, on top of the random bits.
                for (int z = 0; z < g.d; ++z)
                    for (int y = 0; y < g.h; ++y)
                        for (int x = 0; x < g.w; ++x)
                            if (x == 0 || y == 0 || z == 0 || x == g.w - 1 || y == g.h - 1 || z == g.d - 1)
                                mask()[g.Index(x, y, z)] |= 1;
                // Slice scope works on z = 0, a face slice that group A fills completely.
                volume::Viewer().currentSlice = sliceOnly ? 0 : 3;
                const std::vector<uint8_t> before = mask();
                Closing(0, {r, mode, sliceOnly, -1, -1, 0}, false);
                size_t lost = 0;
                // Counts voxels that had bit 0 before the run and lack it after.
                for (size_t i = 0; i < before.size(); ++i) lost += (before[i] & 1) && !(mask()[i] & 1);
                EXPECT_EQ(lost, 0u) << "mode " << mode << " radius " << r << (sliceOnly ? " slice" : " volume");
            }
}

// The shell spans 2 to 6 and the cavity 3 to 5. The removed corner (2,2,2) touches the cavity only
// through (3,3,3), which differs from it in all three axes. Its face and edge neighbours towards
// the cube are shell voxels.
TEST_F(ModifyRulesTest, SolidifyConnectivityDecidesWhetherADiagonalGapLeaks) {
    // A hollow cube whose corner voxel (2,2,2) is missing: the gap touches the cavity (3,3,3)
    // only at a corner, so only 26-connected background leaks in.
    for (int amount : {6, 18, 26}) {
        Install(9, 9, 9);
        Box(0, 2, 2, 2, 6, 6, 6);
        for (int z = 3; z <= 5; ++z)
            for (int y = 3; y <= 5; ++y)
                for (int x = 3; x <= 5; ++x) mask()[grid().Index(x, y, z)] &= ~1;
        mask()[grid().Index(2, 2, 2)] &= ~1;
        // With 6- or 18-connectivity the outside cannot enter, so Over mode fills the cavity. The
        // corner gap itself touches the outside through its face neighbours, so it stays empty
        // under every connectivity.
        Solidify(0, Volume3d(amount, int(volume::ApplyMode::Over)), true);
        EXPECT_EQ(In(0, 4, 4, 4), amount != 26) << "connectivity " << amount;
        EXPECT_FALSE(In(0, 2, 2, 2));
    }
}

// Both rings have walls two voxels thick on slice 1. The small hole has 4 cells and the large hole
// has 9 cells. Amounts 5 and 0 fill only the 4-cell hole, while 10 and SolidifyEveryHole fill
// both.
TEST_F(ModifyRulesTest, SliceFillHonoursTheHoleLimit) {
    struct Case {
        int amount;
        bool small, large;
    };
    const Case cases[] = {{5, true, false}, {10, true, true}, {SolidifyEveryHole, true, true}, {0, true, false}};
    for (const Case& c : cases) {
        Install(16, 9, 2);
        Box(0, 1, 1, 1, 6, 6, 1);   // ring with a 2x2 hole
        Box(0, 8, 1, 1, 14, 7, 1);  // ring with a 3x3 hole (wall two thick)
        for (int y = 3; y <= 4; ++y)
            for (int x = 3; x <= 4; ++x) mask()[grid().Index(x, y, 1)] &= ~1;
        for (int y = 3; y <= 5; ++y)
            for (int x = 10; x <= 12; ++x) mask()[grid().Index(x, y, 1)] &= ~1;
        volume::Viewer().currentSlice = 1;
        Solidify(0, {c.amount, int(volume::ApplyMode::Over), true, -1, -1, 0}, true);
        EXPECT_EQ(In(0, 3, 3, 1), c.small) << c.amount;
        EXPECT_EQ(In(0, 11, 4, 1), c.large) << c.amount;
    }
    // Amounts 25 and 125 both give a limit of 20, and 100 gives 5. SolidifyEveryHole gives -1,
    // which means no limit.
    EXPECT_EQ(SliceFillHoleLimit(25), 20);
    EXPECT_EQ(SliceFillHoleLimit(125), 20);
    EXPECT_EQ(SliceFillHoleLimit(100), 5);
    EXPECT_EQ(SliceFillHoleLimit(SolidifyEveryHole), -1);
}

// In slice scope a voxel survives or appears when at least 5 of its 8 in-slice neighbours are set.
// (1,1,1) has 0 set neighbours. The empty (4,4,1) has 5 set neighbours, so Replace sets it.
TEST_F(ModifyRulesTest, SmoothingVotesWithEightOrTwentySixNeighbours) {
    Install(7, 7, 3);
    Paint(0, {{1, 1, 1}});                                               // isolated: removed
    Paint(0, {{3, 3, 1}, {4, 3, 1}, {5, 3, 1}, {3, 4, 1}, {5, 4, 1}});  // 5 of the 8 around (4,4)
    volume::Viewer().currentSlice = 1;
    Smoothing(0, {0, int(volume::ApplyMode::Replace), true, -1, -1, 0}, true);
    EXPECT_FALSE(In(0, 1, 1, 1));
    EXPECT_TRUE(In(0, 4, 4, 1));

    // In a 3x3x3 grid, index 13 is the centre (1,1,1), since 1 + 3 + 9 = 13. Painting indices 0 to
    // 12 gives the centre exactly 13 of its 26 neighbours, which meets the volume threshold of 13.
    Install(3, 3, 3);  // centre with exactly 13 of its 26 neighbours
    int painted = 0;
    for (size_t i = 0; i < mask().size() && painted < 13; ++i)
        if (i != 13) mask()[i] |= 1, ++painted;
    Smoothing(0, Volume3d(0, int(volume::ApplyMode::Over)), true);
    EXPECT_TRUE(In(0, 1, 1, 1));
}

// For each operation: Over mode keeps every original member, an empty group stays empty in modes 0
// to 4, and invalid groups add no snapshot.
TEST_F(ModifyRulesTest, OverNeverRemovesAndEmptyStaysEmpty) {
    for (auto op : {&Closing, &Solidify, &Smoothing}) {
        Install(8, 8, 4);
        RandomMask(3, 0.3);
        const auto before = Members(0);
        op(0, Volume3d(2, int(volume::ApplyMode::Over)), false);
        const auto after = Members(0);
        // std::includes needs both lists sorted, so this relies on Members returning positions in
        // ascending order.
        EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
        for (int mode = 0; mode < 5; ++mode) {
            Install(8, 8, 4);
            op(1, Volume3d(2, mode), false);
            EXPECT_TRUE(Members(1).empty()) << "mode " << mode;
        }
        const size_t snapshots = volume::UndoHistory().Size();
        // Groups 3 and -1 leave the undo count unchanged even when a snapshot is requested.
        op(3, Volume3d(2, 1), true);  // no group 3: no effect, no snapshot
        op(-1, Volume3d(2, 1), true);
        EXPECT_EQ(volume::UndoHistory().Size(), snapshots);
    }
}

// Volume scope lists four solidify choices and slice scope lists seven.
TEST_F(ModifyRulesTest, PopupListsFollowScopeAndStoredValue) {
    EXPECT_EQ(SolidifyItems(ModifyScope::FullVolume), (std::vector<std::string>{"6", "18", "26", "C"}));
    EXPECT_EQ(SolidifyItems(ModifyScope::CurrentSlice).size(), 7u);
    struct Case {
        int value;
        ModifyScope scope;
        int index;
        int readBack;
    };
    // Values not in the list map to index 0 (30 in volume scope reads back as 6; 60 and 3 in slice
    // scope read back as 5). In slice scope, 25 maps to the item that reads back as 20, and 26 to
    // the one that reads back as 30. 1000 maps to the last item in both scopes and reads back as
    // 1000.
    const Case cases[] = {
        {18, ModifyScope::FullVolume, 1, 18},     {26, ModifyScope::FullVolume, 2, 26},
        {1000, ModifyScope::FullVolume, 3, 1000}, {30, ModifyScope::FullVolume, 0, 6},
        {25, ModifyScope::CurrentSlice, 2, 20},   {26, ModifyScope::CurrentSlice, 3, 30},
        {60, ModifyScope::CurrentSlice, 0, 5},    {3, ModifyScope::CurrentSlice, 0, 5},
        {1000, ModifyScope::CurrentSlice, 6, 1000},
    };
    for (const Case& c : cases) {
        const int index = SolidifyIndex(c.value, c.scope);
        EXPECT_EQ(index, c.index) << c.value;
        EXPECT_EQ(SolidifyValueFromItem(SolidifyItems(c.scope)[size_t(index)], c.scope), c.readBack) << c.value;
    }
    // Out-of-list inputs: radius 9 maps to index 3, item "0" reads as radius 1, and strength index
    // -1 gives 1.
    EXPECT_EQ(RadiusIndex(9), 3);
    EXPECT_EQ(RadiusFromItem("0"), 1);
    EXPECT_EQ(StrengthFromIndex(-1), 1);

    // Modes cycle from Closing through two presses to Smoothing and wrap back on the third. The
    // default scope is not full volume, since one toggle reaches it.
    ModifyToolState s;
    EXPECT_STREQ(ModifyModeButtonText(s.mode), "Mode: Closing");
    CycleModifyMode(s);
    CycleModifyMode(s);
    EXPECT_STREQ(ModifyModeButtonText(s.mode), "Mode: Smoothing");
    CycleModifyMode(s);
    EXPECT_EQ(s.mode, ModifyMode::Closing);
    ToggleModifyScope(s);
    EXPECT_STREQ(ModifyScopeButtonText(s.scope), "Full volume");
}

// Slice scope turns stored connectivity 6 into amount 5. It takes the click position and the brush
// radius as the disc. After one toggle, volume scope keeps 6 and drops the position and disc.
TEST_F(ModifyRulesTest, ClickBuildsParamsFromThePopupAndSkipsHiddenGroups) {
    Install(20, 20, 3);
    volume::Viewer().brushRadius = 3;
    volume::Viewer().applyMode = 1;
    ModifyTool().mode = ModifyMode::Solidify;
    ModifyTool().connectivityValue = 6;  // shown as "5" in slice scope
    EXPECT_EQ(ModifyClickParams(7, 8), (ModifyParams{5, 1, true, 7, 8, 3}));
    ToggleModifyScope(ModifyTool());
    EXPECT_EQ(ModifyClickParams(7, 8), (ModifyParams{6, 1, false, -1, -1, 0}));

    // A disc click fills only inside the disc.
    ToggleModifyScope(ModifyTool());
    ModifyTool().mode = ModifyMode::Closing;
    volume::Viewer().currentSlice = 1;
    // The slab on slice 1 spans x and y from 2 to 17, with the row y = 10 cleared.
    Box(0, 2, 2, 1, 17, 17, 1);
    for (int x = 2; x <= 17; ++x) mask()[grid().Index(x, 10, 1)] &= ~1;  // a one-row gap across
    // With brush radius 3 the disc around (5,10) reaches x 2 to 8. (12,10) is 7 away, so it stays
    // empty.
    ModifyClick(5, 10, true);
    EXPECT_TRUE(In(0, 5, 10, 1));
    EXPECT_FALSE(In(0, 12, 10, 1));

    // Full-volume scope: Apply runs the operation over the whole volume with one snapshot.
    ToggleModifyScope(ModifyTool());
    ModifyTool().mode = ModifyMode::Solidify;
    ModifyTool().connectivityValue = SolidifyEveryHole;
    const size_t before = volume::UndoHistory().Size();
    // The centre (2,2,2) lies on the z = 2 face of the 20x20x3 volume. It gets filled only because
    // the C choice fills each slice in 2D.
    Box(0, 0, 0, 2, 4, 4, 2);
    mask()[grid().Index(2, 2, 2)] &= ~1;
    ModifyApplyPressed();
    EXPECT_EQ(volume::UndoHistory().Size(), before + 1);
    EXPECT_TRUE(In(0, 2, 2, 2));
    ToggleModifyScope(ModifyTool());

    // Viewer groups count from 1, so group 3 here is mask bit 2. A click on it adds no snapshot.
    volume::Viewer().selectedGroup = 3;  // hidden group C
    Paint(2, {{5, 5, 1}, {7, 5, 1}});
    const size_t snapshots = volume::UndoHistory().Size();
    ModifyClick(6, 5, true);
    EXPECT_EQ(volume::UndoHistory().Size(), snapshots);
}

// Only the pressed drag adds a snapshot. Later moves stamp at steps of 4 pixels along x, and
// lastStampX records the last stamp.
TEST_F(ModifyRulesTest, DragStampsAlongThePathWithoutExtraSnapshots) {
    Install(40, 20, 1);
    Box(0, 0, 4, 0, 39, 6, 0);
    Box(0, 0, 8, 0, 39, 10, 0);  // a gap row at y = 7 between two bands
    volume::Viewer().brushRadius = 2;
    ModifyDrag(4, 7, true);
    ModifyDrag(6, 7, false);   // closer than 4: nothing
    EXPECT_EQ(ModifyTool().lastStampX, 4);
    // From x = 4, stamps land at 8, 12, 16 and 20. With radius 2 they cover the gap from x = 4 to
    // 20, and x = 30 stays empty.
    ModifyDrag(20, 7, false);  // four stamps up to x = 20
    EXPECT_EQ(volume::UndoHistory().Size(), 1u);
    for (int x = 4; x <= 20; ++x) EXPECT_TRUE(In(0, x, 7, 0)) << x;
    EXPECT_FALSE(In(0, 30, 7, 0));
}

}  // namespace
