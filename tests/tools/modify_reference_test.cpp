// The fast closing, solidify and smoothing against the slow reference, bit for bit, over random
// and blob masks, every apply mode, both scopes and the volume's edges.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tools/modify.h"
#include "tools_fixture.h"
#include "volume/volume_state.h"

using namespace tools;

namespace {

// Compares each modify operation with the slow code in reference_ops.cpp. The expected mask is
// built by running reference::Write over a copy of the mask taken before the run. Any difference
// in any bit of any voxel fails the test.
class ModifyReferenceTest : public tools_testing::MaskToolTest {
protected:
    // The reference result for bit t of a mask, on slice z when the operation is slice-only.
    using Reference = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, reference::Grid, uint8_t t, int z)>;
    using Operation = void (*)(int32_t, const ModifyParams&, bool);

    // Runs the operation on a visible and on the hidden group over several masks and every mode
    // (5 is no mode), comparing the whole mask with the reference result written the slow way.
    void Compare(Operation op, const ModifyParams& base, const Reference& expected, const std::string& what,
                 std::vector<std::array<int, 3>> dims = {{13, 11, 9}, {8, 8, 1}, {5, 17, 6}},
                 std::vector<int> modes = {0, 1, 2, 3, 4, 5}) {
        for (const auto& dim : dims) {
            Install(dim[0], dim[1], dim[2]);
            for (uint32_t seed = 1; seed <= 4; ++seed)
                for (int mode : modes)
                    for (int group : {0, 2}) {
                        // The mask is refilled before every run because the previous run changed
                        // it. Odd seeds give a random mask (density 0.5 for seed 1, 0.75 for seed
                        // 3); even seeds give blobs.
                        if (seed % 2) RandomMask(seed, seed == 1 ? 0.5 : 0.75);
                        else BlobMask(seed);
                        ModifyParams p = base;
                        p.mode = mode;
                        // The slice moves with the seed so that slice-scope runs hit different
                        // planes. For example, seed 3 on the 13x11x9 volume works on slice 3. On
                        // the 8x8x1 volume it is always slice 0.
                        volume::Viewer().currentSlice = int(seed) % dim[2];
                        const auto before = mask();
                        const reference::Grid g = grid();
                        // Group 0 maps to bit 0x1 and group 2 to bit 0x4. The 0x3 passed as V to
                        // Write covers bits 0 and 1 only, so the two groups go through different
                        // branches of the V tests in Write.
                        const uint8_t t = uint8_t(1u << group);
                        const int z = p.sliceOnly ? volume::Viewer().currentSlice : 0;
                        auto want = before;
                        // Write only touches slices z to z+1 in slice scope, or the whole depth
                        // otherwise. Volume-scope Params have discRadius 0, so Write does not clip
                        // them to a disc.
                        reference::Write(want, g, t, 0x3, mode, expected(before, g, t, z), z,
                                         p.sliceOnly ? z + 1 : g.d, p.centerX, p.centerY, p.discRadius);
                        // The third argument is false in every comparison. Because the whole mask
                        // is compared afterwards, a stray change to another group's bit also
                        // fails.
                        op(group, p, false);
                        ASSERT_EQ(mask(), want) << what << " dims " << dim[0] << "x" << dim[1] << "x" << dim[2]
                                                << " seed " << seed << " mode " << mode << " group " << group;
                    }
        }
    }

    // Field order is amount, mode, sliceOnly, centre x, centre y, disc radius. The disc at (3,4)
    // with radius 4 spans x from -1 to 7, which runs past the left edge of every tested grid.
    static ModifyParams Params(int amount, bool sliceOnly) {
        // Slice scope stamps a disc that reaches past the volume's edge.
        return sliceOnly ? ModifyParams{amount, 0, true, 3, 4, 4} : ModifyParams{amount, 0, false, -1, -1, 0};
    }
};

// The reference radius comes from ClosingRadius(amount), so this test checks the fast path against
// whatever radius that mapping gives. Amount 0 is included as well.
TEST_F(ModifyReferenceTest, ClosingMatchesBallOffsetsForEveryRadiusAndScope) {
    for (int amount : {1, 2, 3, 4, 7, 0})
        for (bool sliceOnly : {false, true})
            Compare(&Closing, Params(amount, sliceOnly),
                    [&](const std::vector<uint8_t>& m, reference::Grid g, uint8_t t, int z) {
                        return reference::Closing(m, g, t, ClosingRadius(amount), sliceOnly, z);
                    },
                    "closing amount " + std::to_string(amount) + (sliceOnly ? " slice" : " volume"));
}

// Besides 6, 18 and 26, the amounts 0, 1 and 40 go through SolidifyConnectivity. The reference
// treats any value other than 6 or 18 as 26-connected.
TEST_F(ModifyReferenceTest, Solidify3dMatchesFaceFloodForEachConnectivity) {
    for (int amount : {6, 18, 26, 0, 1, 40})
        Compare(&Solidify, Params(amount, false),
                [&](const std::vector<uint8_t>& m, reference::Grid g, uint8_t t, int) {
                    return reference::Solidify3d(m, g, t, SolidifyConnectivity(amount));
                },
                "solidify " + std::to_string(amount));
}

// Each amount's limit comes from SliceFillHoleLimit. SolidifyEveryHole gives a negative limit, and
// the reference then fills holes of any size.
TEST_F(ModifyReferenceTest, SliceFillMatchesHoleFloodForEachLimit) {
    for (int amount : {5, 10, 25, 50, 120, 0, SolidifyEveryHole})
        Compare(&Solidify, Params(amount, true),
                [&](const std::vector<uint8_t>& m, reference::Grid g, uint8_t t, int z) {
                    return reference::SliceFill(m, g, t, z, SliceFillHoleLimit(amount));
                },
                "slice fill " + std::to_string(amount));
}

// In volume scope, SolidifyEveryHole is expected to fill holes slice by slice in 2D with no limit,
// not as a 3D flood.
TEST_F(ModifyReferenceTest, SolidifyCOverTheVolumeFillsEverySlice) {
    Compare(&Solidify, Params(SolidifyEveryHole, false),
            [&](const std::vector<uint8_t>& m, reference::Grid g, uint8_t t, int) {
                std::vector<uint8_t> all(m.size(), 0);
                for (int z = 0; z < g.d; ++z) {
                    const auto one = reference::SliceFill(m, g, t, z, -1);
                    // SliceFill writes only its own slice, so its plane is copied into the
                    // combined result. On a 13x11 grid, slice 2 covers indices 286 to 428.
                    for (size_t i = size_t(z) * g.w * g.h; i < size_t(z + 1) * g.w * g.h; ++i) all[i] = one[i];
                }
                return all;
            },
            "solidify C");
}

// The number of passes comes from SmoothingIterations(amount). Amount 0 is included, in both
// scopes.
TEST_F(ModifyReferenceTest, SmoothingMatchesNeighbourCountsForEachStrength) {
    for (int amount : {0, 1, 2, 5})
        for (bool sliceOnly : {false, true})
            Compare(&Smoothing, Params(amount, sliceOnly),
                    [&](const std::vector<uint8_t>& m, reference::Grid g, uint8_t t, int z) {
                        return reference::Smoothing(m, g, t, SmoothingIterations(amount), sliceOnly, z);
                    },
                    "smoothing " + std::to_string(amount) + (sliceOnly ? " slice" : " volume"));
}

// Volumes this large take the multi-threaded paths.
TEST_F(ModifyReferenceTest, LargeVolumesGiveTheSameResults) {
    // The 70x64x60 volume has 268,800 voxels. Only Replace mode is run at this size.
    const std::vector<std::array<int, 3>> large = {{70, 64, 60}};
    const int replace = int(volume::ApplyMode::Replace);
    Compare(&Closing, Params(2, false),
            [](const std::vector<uint8_t>& m, reference::Grid g, uint8_t t, int z) {
                // The literal 2 here, with 26 and 3 below, also pins amount 2 to radius 2 for
                // closing and to three passes for smoothing, and amount 26 to 26-connectivity.
                return reference::Closing(m, g, t, 2, false, z);
            },
            "closing", large, {replace});
    Compare(&Solidify, Params(26, false),
            [](const std::vector<uint8_t>& m, reference::Grid g, uint8_t t, int) { return reference::Solidify3d(m, g, t, 26); },
            "solidify", large, {replace});
    Compare(&Smoothing, Params(2, false),
            [](const std::vector<uint8_t>& m, reference::Grid g, uint8_t t, int z) {
                return reference::Smoothing(m, g, t, 3, false, z);
            },
            "smoothing", large, {replace});
}

}  // namespace
