// The mask tools against scipy.ndimage on the same volumes. Where our definitions and scipy's
// coincide the results must be identical; where they differ the test says how.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "common/run_command.h"
#include "tools/ball_reach.h"
#include "tools/islands.h"
#include "tools/modify.h"
#include "tools_fixture.h"
#include "volume/volume_state.h"

using namespace tools;

namespace {

class ScipyPeerTest : public tools_testing::MaskToolTest {
protected:
    // Bit 0 of the mask as 0/1 bytes, run through scipy_ops.py; returns its output bytes.
    // `volumes` is how many volumes the op writes one after the other.
    template <typename T>
    std::vector<T> Scipy(const std::string& op, int arg = 0, size_t volumes = 1) {
        const reference::Grid g = grid();
        {
            std::vector<uint8_t> bits(mask().size());
            for (size_t i = 0; i < bits.size(); ++i) bits[i] = mask()[i] & 1;
            std::ofstream(dir_ / "in.raw", std::ios::binary).write(reinterpret_cast<const char*>(bits.data()),
                                                                    std::streamsize(bits.size()));
        }
        const char* source = std::getenv("QUORVEL_SOURCE");
        const std::string script = std::string(source ? source : ".") + "/tests/tools/scipy_ops.py";
        const std::string command = "/usr/bin/python3 " + script + " " + op + " " + (dir_ / "in.raw") + " " +
                                    (dir_ / "out.raw") + " " + std::to_string(g.w) + " " + std::to_string(g.h) + " " +
                                    std::to_string(g.d) + " " + std::to_string(arg);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<T> out(g.Count() * volumes);
        std::ifstream(dir_ / "out.raw", std::ios::binary).read(reinterpret_cast<char*>(out.data()),
                                                                std::streamsize(out.size() * sizeof(T)));
        return out;
    }

    std::vector<uint8_t> Bit0() {
        std::vector<uint8_t> bits(mask().size());
        for (size_t i = 0; i < bits.size(); ++i) bits[i] = mask()[i] & 1;
        return bits;
    }

    // Random and blob-shaped masks on a volume whose faces the shapes touch.
    template <typename Check>
    void ForMasks(Check check) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            Install(23, 19, 14);
            if (seed % 2) RandomMask(seed, seed == 1 ? 0.3 : 0.6);
            else BlobMask(seed);
            check(seed);
        }
    }

    static constexpr ModifyParams kReplaceVolume{0, int(volume::ApplyMode::Replace), false, -1, -1, 0};
    testing_support::TempDir dir_;
};

TEST_F(ScipyPeerTest, IslandsPartitionLikeLabelWithAFullCube) {
    ForMasks([&](uint32_t seed) {
        const auto labels = Scipy<int32_t>("label");
        const auto islands = FindIslands(0);
        std::map<int32_t, size_t> islandOfLabel;
        for (size_t k = 0; k < islands.size(); ++k)
            for (int32_t v : islands[k].voxels) {
                ASSERT_NE(labels[size_t(v)], 0);
                const auto [it, fresh] = islandOfLabel.emplace(labels[size_t(v)], k);
                ASSERT_EQ(it->second, k) << "seed " << seed;  // one label per island, one island per label
            }
        EXPECT_EQ(islandOfLabel.size(), islands.size()) << "seed " << seed;
    });
}

TEST_F(ScipyPeerTest, SolidifyMatchesBinaryFillHoles) {
    ForMasks([&](uint32_t seed) {
        const auto before = mask();
        for (int c : {6, 18, 26}) {
            mask() = before;
            const auto expected = Scipy<uint8_t>("fill3d", c);
            ModifyParams p = kReplaceVolume;
            p.amount = c;
            Solidify(0, p, false);
            EXPECT_EQ(Bit0(), expected) << "seed " << seed << " connectivity " << c;
        }
        // "C" over the volume is binary_fill_holes of each slice with its 4-connected default.
        mask() = before;
        const auto expected = Scipy<uint8_t>("fill2d");
        ModifyParams p = kReplaceVolume;
        p.amount = SolidifyEveryHole;
        Solidify(0, p, false);
        EXPECT_EQ(Bit0(), expected) << "seed " << seed;
    });
}

TEST_F(ScipyPeerTest, BallDilationErosionAndClosingMatch) {
    ForMasks([&](uint32_t seed) {
        const reference::Grid g = grid();
        for (int r = 1; r <= 4; ++r) {
            const auto bits = Bit0();
            std::vector<uint8_t> ours(bits.size());
            const auto all = Scipy<uint8_t>("ball", r, 4);
            const auto part = [&](size_t k) {
                return std::vector<uint8_t>(all.begin() + std::ptrdiff_t(k * g.Count()),
                                            all.begin() + std::ptrdiff_t((k + 1) * g.Count()));
            };
            BallReach({bits.data(), 1, true, false}, g.w, g.h, g.d, r, true, false, ours.data());
            EXPECT_EQ(ours, part(0)) << "dilation seed " << seed << " r " << r;
            // Erosion with the outside counted as empty (border_value=0) and as set (border_value=1).
            BallReach({bits.data(), 1, false, true}, g.w, g.h, g.d, r, true, true, ours.data());
            EXPECT_EQ(ours, part(1)) << "erosion seed " << seed << " r " << r;
            BallReach({bits.data(), 1, false, false}, g.w, g.h, g.d, r, true, true, ours.data());
            EXPECT_EQ(ours, part(2)) << "erosion, outside set, seed " << seed << " r " << r;
            // The closing erodes with the outside counted as set, so it never removes a voxel.
            const auto closed = part(3);
            ModifyParams p = kReplaceVolume;
            p.amount = r;
            const auto before = mask();
            Closing(0, p, false);
            EXPECT_EQ(Bit0(), closed) << "closing seed " << seed << " r " << r;
            mask() = before;
        }
    });
}

TEST_F(ScipyPeerTest, SmoothingMatchesNeighbourCorrelation) {
    ForMasks([&](uint32_t seed) {
        for (int amount : {0, 1, 2}) {
            const auto before = mask();
            const auto expected = Scipy<uint8_t>("smooth", SmoothingIterations(amount));
            ModifyParams p = kReplaceVolume;
            p.amount = amount;
            Smoothing(0, p, false);
            EXPECT_EQ(Bit0(), expected) << "seed " << seed << " strength " << amount;
            mask() = before;
        }
    });
}

}  // namespace
