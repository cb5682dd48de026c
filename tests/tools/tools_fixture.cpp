/*
 * Shared base for the mask-tool tests. SetUp resets every tool's global state, and Install builds
 * a volume with groups A, B and C, of which C (index 2) is hidden. The mask helpers write group
 * bits straight into editMask, with bit g standing for group g.
 */
#include <array>

#include "tools_fixture.h"

#include "common/volume_builders.h"
#include "tools/islands.h"
#include "tools/modify_tool.h"
#include "tools/region_grow.h"
#include "tools/threshold.h"
#include "volume/volume_state.h"

namespace tools_testing {

void MaskToolTest::SetUp() {
    StateFixture::SetUp();
    tools::ModifyTool() = {};
    tools::GrowTool() = {};
    tools::GrowRun() = {};
    tools::IslandPopup() = {};
    tools::ThresholdTool() = {};
}

void MaskToolTest::Install(int w, int h, int d) { testing_support::InstallVolume(w, h, d, {"A", "B", "C"}, {2}); }

reference::Grid MaskToolTest::grid() const {
    const auto& v = volume::CurrentVolume();
    return {v.width, v.height, v.depth};
}

std::vector<uint8_t>& MaskToolTest::mask() { return volume::CurrentVolume().editMask; }

void MaskToolTest::RandomMask(uint32_t seed, double density) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution bit(density);
    // Bits 0..2, for groups A, B and C, are drawn independently, each set with probability
    // `density`.
    for (uint8_t& m : mask()) m = uint8_t(bit(rng) | bit(rng) << 1 | bit(rng) << 2);
}

void MaskToolTest::BlobMask(uint32_t seed) {
    RandomMask(seed, 0.4);
    std::mt19937 rng(seed);
    const reference::Grid g = grid();
    for (uint8_t& m : mask()) m &= 0xFE;
    for (int b = 0; b < 3; ++b) {
        const int cx = int(rng() % g.w), cy = int(rng() % g.h), cz = int(rng() % g.d), r = 2 + int(rng() % 3);
        for (int z = 0; z < g.d; ++z)
            for (int y = 0; y < g.h; ++y)
                for (int x = 0; x < g.w; ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r)
                        mask()[g.Index(x, y, z)] |= 1;
    }
    for (int k = 0; k < 12; ++k) mask()[rng() % mask().size()] &= 0xFE;
}

void MaskToolTest::Paint(int g, const std::vector<std::array<int, 3>>& voxels) {
    // Only bit g is set; other groups' bits at those voxels stay as they were.
    for (const auto& v : voxels) mask()[grid().Index(v[0], v[1], v[2])] |= uint8_t(1u << g);
}

std::vector<int> MaskToolTest::Members(int g) const {
    std::vector<int> members;
    const auto& m = volume::CurrentVolume().editMask;
    for (size_t i = 0; i < m.size(); ++i)
        if (m[i] >> g & 1) members.push_back(int(i));
    return members;
}

}  // namespace tools_testing
