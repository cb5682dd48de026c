/*
 * Tests for the undo history of the current volume's edit mask and groups. Full snapshots,
 * slice-range snapshots, covering more slices while a stroke goes on, and group removal are mixed,
 * then undone one by one against copies taken at each push. Further tests check the stack depth
 * limit, large stretches at every alignment, how many bytes slice snapshots store, and that
 * RestoreMask refuses a mismatched or damaged snapshot before writing anything. Installing a
 * volume through the fixture clears the history.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "volume/mask_codec.h"
#include "volume/undo_stack.h"
#include "volume/volume_state.h"

using namespace volume;

namespace {

constexpr int32_t W = 9, H = 7, D = 6;
// One z slice of the 9 x 7 x 6 volume is 63 bytes.
constexpr size_t Slice = size_t(W) * H;

class UndoHistoryTest : public testing_support::StateFixture {};

enum class Step {
    Full,         // full snapshot, then every slice changes
    Slices,       // snapshot of slices z0..z1-1, then only they change
    Cover,        // no snapshot: slices z0..z1-1 change after covering them (a stroke going on)
    RemoveGroup,  // group 0 removed (pushes nothing, renumbers every voxel's bits)
};

struct Op {
    Step step;
    int32_t z0 = 0, z1 = 0;
};

// Overwrites slices z0..z1-1 (cut to the volume) with runs or noise, so that both the run and the
// raw form of the encoding are used.
void Scribble(int32_t z0, int32_t z1, std::mt19937& rng) {
    auto& mask = CurrentVolume().editMask;
    // Clamping lets ops such as -3..1 or 6..9 touch only the slices inside the volume. A reversed
    // range like 4..2 gives end below begin, so nothing is written.
    const size_t begin = size_t(std::clamp(z0, 0, D)) * Slice;
    const size_t end = size_t(std::clamp(z1, 0, D)) * Slice;
    // Half the calls write a new random value in every byte, which needs the raw form. The others
    // start a new run about once in nine bytes, which suits the run form. Values 0..7 keep to
    // three group bits.
    const bool noise = rng() % 2 == 0;
    uint8_t value = uint8_t(rng() % 8);
    for (size_t i = begin; i < end; ++i) {
        if (noise || rng() % 9 == 0) value = uint8_t(rng() % 8);
        mask[i] = value;
    }
}

TEST_F(UndoHistoryTest, MixedSnapshotsUndoOneByOneToTheExactMaskAndGroups) {
    const std::vector<std::vector<Op>> sequences = {
        {{Step::Slices, 2, 3}, {Step::Full}, {Step::Slices, 0, 1}, {Step::Slices, 5, 6}},
        {{Step::Full}, {Step::Slices, 1, 2}, {Step::Cover, 4, 5}, {Step::Cover, 1, 2}, {Step::Slices, 3, 5},
         {Step::Cover, 0, 6}},
        {{Step::Slices, 2, 3}, {Step::Cover, 3, 4}, {Step::Cover, 0, 1}, {Step::Cover, 2, 4}, {Step::Full},
         {Step::Cover, 5, 6}},
        {{Step::Slices, 2, 3}, {Step::RemoveGroup}, {Step::Slices, 2, 3}, {Step::Cover, 0, 2}, {Step::RemoveGroup}},
        {{Step::Slices, 0, 6}, {Step::Slices, 6, 9}, {Step::Slices, -3, 1}, {Step::Full}, {Step::Slices, 4, 2}},
        {{Step::Cover, 0, 3}, {Step::Slices, 1, 2}, {Step::Cover, 1, 2}},
        // More pushes than the stack holds: the oldest fall off, whatever their kind.
        {{Step::Full}, {Step::Slices, 0, 1}, {Step::Full}, {Step::Slices, 1, 3}, {Step::Cover, 4, 6},
         {Step::Slices, 5, 6}, {Step::Full}, {Step::Slices, 2, 3}, {Step::Slices, 2, 3}, {Step::Full},
         {Step::Slices, 3, 4}, {Step::Cover, 0, 6}, {Step::Slices, 0, 2}, {Step::Full}},
    };
    std::mt19937 rng(11);
    for (size_t s = 0; s < sequences.size(); ++s) {
        testing_support::InstallVolume(W, H, D, {"a", "b", "c"});
        Scribble(0, D, rng);
        struct Copy {
            std::vector<uint8_t> mask;
            std::vector<MaskGroup> groups;
        };
        std::vector<Copy> copies;  // what each push must give back, newest last
        for (size_t k = 0; k < sequences[s].size(); ++k) {
            const Op& op = sequences[s][k];
            Volume& v = CurrentVolume();
            // Only Full and Slices push, so only they record a copy. After Cover or RemoveGroup,
            // undoing must still give back the copy taken at the last push, including mask bits
            // that later removal renumbered.
            if (op.step == Step::Full || op.step == Step::Slices) copies.push_back({v.editMask, v.groups});
            switch (op.step) {
            case Step::Full: PushUndoSnapshot(); Scribble(0, D, rng); break;
            case Step::Slices: PushSliceUndoSnapshot(op.z0, op.z1); Scribble(op.z0, op.z1, rng); break;
            case Step::Cover: CoverUndoSlices(op.z0, op.z1); Scribble(op.z0, op.z1, rng); break;
            case Step::RemoveGroup: RemoveMaskGroup(0); break;
            }
            // The last group is renamed after every step, so a restore that skipped the groups
            // would fail the groups comparison.
            if (!v.groups.empty()) v.groups.back().name = "edit " + std::to_string(k);
        }
        // When there are more pushes than UndoStack::Depth, only the newest Depth copies are
        // expected back.
        const size_t kept = std::min(copies.size(), UndoStack::Depth);
        ASSERT_EQ(UndoHistory().Size(), kept) << "sequence " << s;
        for (size_t u = 0; u < kept; ++u) {
            // Undo must return the copies newest first.
            const Copy& expected = copies[copies.size() - 1 - u];
            ASSERT_TRUE(Undo()) << "sequence " << s << ", undo " << u;
            EXPECT_EQ(CurrentVolume().editMask, expected.mask) << "sequence " << s << ", undo " << u;
            EXPECT_EQ(CurrentVolume().groups, expected.groups) << "sequence " << s << ", undo " << u;
        }
        // Once every kept push is undone, Undo reports there is nothing left.
        EXPECT_FALSE(Undo()) << "sequence " << s;
    }
}

TEST_F(UndoHistoryTest, BigStretchesAtAnyAlignmentRestoreExactly) {
    // Stretches above a few MB are written back on both cores through a cache-sized buffer; slices
    // of 257 x 255 bytes start at every alignment.
    testing_support::InstallVolume(257, 255, 80, {"a", "b"});
    auto& mask = CurrentVolume().editMask;
    std::mt19937 rng(9);
    uint8_t value = 0;
    // The mask holds runs that average about 97 bytes.
    for (uint8_t& m : mask) {
        if (rng() % 97 == 0) value = uint8_t(rng() % 4);
        m = value;
    }
    const std::vector<uint8_t> first = mask;
    PushUndoSnapshot();
    // Flipping bit 2 in every fifth byte changes the whole mask, so the full snapshot must restore
    // all of it.
    for (size_t i = 0; i < mask.size(); i += 5) mask[i] ^= 2;
    const std::vector<uint8_t> second = mask;
    PushSliceUndoSnapshot(3, 79);
    // The range covers exactly slices 3..78, the ones the slice snapshot holds.
    for (size_t i = 3 * 257 * 255; i < 79 * 257 * 255; i += 3) mask[i] ^= 1;
    ASSERT_TRUE(Undo());
    // Bytes outside slices 3..78 already match second, so comparing the whole mask checks the
    // slice restore.
    EXPECT_TRUE(mask == second) << "slices 3..78";
    ASSERT_TRUE(Undo());
    EXPECT_TRUE(mask == first) << "whole mask";
}

TEST_F(UndoHistoryTest, SliceSnapshotKeepsOnlyItsSlices) {
    testing_support::InstallVolume(64, 64, 40, {"a"});
    std::mt19937 rng(5);
    // Noise cannot be packed, so stored bytes track the raw slice size.
    for (uint8_t& m : CurrentVolume().editMask) m = uint8_t(rng());  // noise: stored as it is
    PushSliceUndoSnapshot(7, 9);
    EXPECT_LE(UndoHistory().StoredBytes(), 2 * 64 * 64 + 64) << "two slices, not the whole mask";
    // Slice 8 is already held, so covering 8..10 adds only slice 9, for three slices in total.
    CoverUndoSlices(8, 10);
    EXPECT_LE(UndoHistory().StoredBytes(), 3 * 64 * 64 + 128) << "covering adds only the slice not held";
}

TEST_F(UndoHistoryTest, SnapshotsOfAnotherVolumeOrDamagedAreRefusedWithTheMaskUntouched) {
    testing_support::InstallVolume(W, H, D, {"a"});
    PushSliceUndoSnapshot(1, 2);
    testing_support::InstallVolume(W, H, D + 1, {"a"});
    // The history from the 6-slice volume must be gone after installing a 7-slice one.
    EXPECT_FALSE(Undo()) << "installing a volume clears the history";

    std::vector<uint8_t> mask(100, 4);
    const std::vector<uint8_t> before = mask;
    std::vector<uint8_t> part(10, 1);
    const auto good = EncodeMask(part.data(), part.size());
    struct Case {
        UndoSnapshot snapshot;
        const char* why;
    };
    // Each snapshot is given as the mask size it was taken from, a list of {start, length,
    // encoding} stretches and an empty third member.
    const Case cases[] = {
        {{99, {{0, 10, good}}, {}}, "taken of a mask of another size"},
        {{100, {{95, 10, good}}, {}}, "stretch past the end"},
        {{100, {{0, 10, good}, {50, 10, {1, 7, 0xFF}}}, {}}, "second stretch damaged: the first is not written"},
        {{100, {{0, 10, good}, {50, 11, good}}, {}}, "second stretch of another length"},
    };
    for (const Case& c : cases) {
        // A bad stretch anywhere refuses the whole snapshot, so even the good first stretch in the
        // third and fourth cases must not reach the mask.
        EXPECT_FALSE(RestoreMask(c.snapshot, mask)) << c.why;
        EXPECT_EQ(mask, before) << c.why;
    }
    EXPECT_TRUE(RestoreMask({100, {{0, 10, good}, {50, 10, good}}, {}}, mask));
    // Two good 10-byte stretches of ones at 0 and 50 give 20 ones.
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 20);
}

}  // namespace
