#pragma once
// Shared set-up of the mask tool tests: a small volume with three groups (the third hidden) and
// masks filled at random or with blobs.

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "common/state_fixture.h"
#include "reference_ops.h"

namespace tools_testing {

class MaskToolTest : public testing_support::StateFixture {
protected:
    void SetUp() override;
    // Installs a w x h x d ramp volume with groups A, B (visible) and C (hidden).
    void Install(int w, int h, int d);
    reference::Grid grid() const;
    std::vector<uint8_t>& mask();
    // Every bit of every voxel set with probability `density`.
    void RandomMask(uint32_t seed, double density);
    // Bit 0: a few random balls with holes punched at random; bits 1, 2 random.
    void BlobMask(uint32_t seed);
    // Sets or clears bit g of the voxels at the given coordinates.
    void Paint(int g, const std::vector<std::array<int, 3>>& voxels);
    std::vector<int> Members(int g) const;
};

}  // namespace tools_testing
