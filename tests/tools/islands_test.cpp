#include <gtest/gtest.h>

#include <algorithm>

#include "tools/islands.h"
#include "tools_fixture.h"
#include "volume/document.h"
#include "volume/volume_state.h"

using namespace tools;

namespace {

class IslandsTest : public tools_testing::MaskToolTest {
protected:
    // Group 0 of a 30x40x4 volume holding separate bars of the given lengths, each in its own row.
    void Bars(const std::vector<int>& lengths) {
        Install(30, 40, 4);
        int row = 0;
        for (int n : lengths) {
            std::vector<std::array<int, 3>> voxels;
            for (int k = 0; k < n; ++k) voxels.push_back({k % 30, row + k / 30, 1});
            Paint(0, voxels);
            row += (n + 29) / 30 + 1;
        }
    }
    static std::vector<int> Sizes(const std::vector<Island>& islands) {
        std::vector<int> sizes;
        for (const auto& i : islands) sizes.push_back(i.size);
        return sizes;
    }
};

TEST_F(IslandsTest, MatchesBreadthFirstReferenceOnRandomMasks) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        if (seed < 6) Install(17, 13, 7);
        else Install(70, 64, 60);  // large enough for the multi-threaded run scan
        if (seed % 2) RandomMask(seed, 0.25 + 0.05 * seed);
        else BlobMask(seed);
        for (int g = 0; g < 3; ++g) {
            auto expected = reference::Islands(mask(), grid(), uint8_t(1u << g));
            for (auto& island : expected) std::sort(island.begin(), island.end());
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& a, const auto& b) { return a.size() > b.size(); });
            const auto islands = FindIslands(g);
            ASSERT_EQ(islands.size(), expected.size()) << "seed " << seed << " group " << g;
            for (size_t k = 0; k < islands.size(); ++k) {
                EXPECT_EQ(islands[k].rank, int(k));
                EXPECT_EQ(islands[k].size, int(islands[k].voxels.size()));
                EXPECT_EQ(islands[k].voxels, expected[k]) << "seed " << seed << " group " << g << " rank " << k;
            }
        }
    }
}

TEST_F(IslandsTest, ApplyRemovesExactlyTheSelectedIslandsOfOneGroup) {
    struct Case {
        IslandParams params;
        std::vector<int> remaining;  // sizes left, largest first
    };
    const Case cases[] = {
        {{0, 3}, {500, 20, 20}},    // the three largest stay
        {{0, 0}, {}},               // rank >= 0: everything goes
        {{1, 0}, {500, 20, 20, 3}}, // rank < 0: nothing goes
        {{1, 2}, {20, 3}},
        {{2, 20}, {500, 20, 20}},   // "smaller" at slider 2
        {{3, 20}, {20, 20, 3}},     // "greater" at slider 2
        {{2, 501}, {}},             // larger than every island
        {{7, 1}, {500, 20, 20, 3}}, // unknown mode
    };
    for (const Case& c : cases) {
        Bars({20, 500, 3, 20});
        const auto otherBits = [&] {
            std::vector<uint8_t> bits;
            for (uint8_t m : mask()) bits.push_back(m & 0xFE);
            return bits;
        };
        Paint(1, {{0, 0, 1}, {5, 5, 2}});
        const auto others = otherBits();
        volume::ClearModified();
        ApplyIslands(0, c.params);
        EXPECT_EQ(Sizes(FindIslands(0)), c.remaining) << "mode " << c.params.mode << " number " << c.params.number;
        EXPECT_EQ(otherBits(), others);
        EXPECT_TRUE(volume::CurrentDocument().stateModified);
        EXPECT_EQ(volume::UndoHistory().Size(), 1u);
    }
}

TEST_F(IslandsTest, CornerContactJoinsButRowAndSliceEdgesDoNotWrap) {
    Install(6, 5, 6);
    Paint(0, {{2, 2, 2}, {3, 3, 3}});  // corner contact: one island
    Paint(0, {{5, 0, 0}, {0, 1, 0}});  // end of row 0 and start of row 1: apart
    Paint(0, {{5, 4, 4}, {0, 0, 5}});  // last voxel of one slice, first of the next: apart
    EXPECT_EQ(Sizes(FindIslands(0)), (std::vector<int>{2, 1, 1, 1, 1}));
}

TEST_F(IslandsTest, EmptyHiddenOrMissingGroups) {
    Install(6, 5, 4);
    EXPECT_TRUE(FindIslands(-1).empty());
    EXPECT_TRUE(FindIslands(8).empty());
    // An empty group: one undo snapshot, no change, not marked modified.
    volume::ClearModified();
    ApplyIslands(0, {0, 0});
    EXPECT_EQ(volume::UndoHistory().Size(), 1u);
    EXPECT_FALSE(volume::CurrentDocument().stateModified);
    // A hidden group keeps its islands; an unknown group position does nothing at all.
    Paint(2, {{1, 1, 1}});
    ApplyIslands(2, {0, 0});
    ApplyIslands(5, {0, 0});
    EXPECT_EQ(Members(2).size(), 1u);
    EXPECT_EQ(volume::UndoHistory().Size(), 1u);
}

TEST_F(IslandsTest, PopupListsRanksAndConfirmsBySize) {
    Bars({20, 500, 3, 20});
    volume::Viewer().selectedGroup = 1;
    ASSERT_TRUE(OpenIslandPopup());
    IslandPopupState& s = IslandPopup();
    EXPECT_EQ(IslandInfoLine(s), "#1 / 4 (500 voxels)");
    SetIslandSlider(s, 2);
    EXPECT_EQ(IslandInfoLine(s), "#2 / 4 (20 voxels)");
    SetIslandSlider(s, 9);
    EXPECT_EQ(s.sliderPosition, 4);
    SetIslandSlider(s, 2);
    s.smaller = false;
    EXPECT_STREQ(IslandToggleText(s), "greater");
    ConfirmIslands(s);
    EXPECT_EQ(Sizes(FindIslands(0)), (std::vector<int>{20, 20, 3}));

    volume::Viewer().selectedGroup = 2;  // group B is empty
    EXPECT_FALSE(OpenIslandPopup());
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_EQ(messages->entries[0].text, "No islands found for current mask group.");
    EXPECT_EQ(messages->entries[0].caption, "Info");
}

}  // namespace
