// The one-shot grow against a slow, obvious version of the rule: one queue, every candidate tested
// against the float intensities and its grown neighbours at the moment it is reached. On noisy
// volumes the support rule binds, so the result depends on the visiting order, which the one-shot
// grow must keep exactly.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>

#include "tools/region_grow.h"
#include "tools_fixture.h"
#include "volume/volume_state.h"

using namespace tools;

namespace {

std::vector<uint8_t> ReferenceGrow(const reference::Grid& g, const std::vector<float>& v,
                                   const std::vector<int32_t>& seeds, const GrowSettings& s) {
    std::vector<uint8_t> grown(g.Count(), 0);
    std::deque<std::array<int, 3>> queue;
    for (int32_t seed : seeds) {
        grown[size_t(seed)] = 1;
        queue.push_back({seed % g.w, seed / g.w % g.h, seed / (g.w * g.h)});
    }
    const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    while (!queue.empty()) {
        const auto [x, y, z] = queue.front();
        queue.pop_front();
        const float from = v[g.Index(x, y, z)];
        for (const auto& step : steps) {
            const int nx = x + step[0], ny = y + step[1], nz = z + step[2];
            if (!g.Inside(nx, ny, nz) || grown[g.Index(nx, ny, nz)]) continue;
            const float to = v[g.Index(nx, ny, nz)];
            if (!(float(s.low) <= to && to <= float(s.high)) || !(std::fabs(to - from) <= s.localDelta)) continue;
            int inside = 0, done = 0;
            for (const auto& around : steps) {
                const int ax = nx + around[0], ay = ny + around[1], az = nz + around[2];
                if (!g.Inside(ax, ay, az)) continue;
                ++inside;
                done += grown[g.Index(ax, ay, az)];
            }
            if (float(done) / float(inside) < s.support) continue;
            grown[g.Index(nx, ny, nz)] = 1;
            queue.push_back({nx, ny, nz});
        }
    }
    return grown;
}

class RegionGrowReferenceTest : public tools_testing::MaskToolTest {};

TEST_F(RegionGrowReferenceTest, OneShotMatchesTheQueueOrderOnNoisyVolumes) {
    struct Case {
        int w, h, d;
        float support, delta;
        int32_t low, high;
    };
    const Case cases[] = {
        {23, 19, 17, 0.2f, 60.0f, 0, 100},    // the bench's settings: support binds inside, not on faces
        {23, 19, 17, 0.34f, 40.0f, -20, 120},  // two grown neighbours needed inside
        {16, 16, 16, 0.5f, 80.0f, -50, 150},   // three
        {31, 7, 1, 0.2f, 30.0f, 0, 100},       // a single slice: every voxel on a face
        {2, 9, 9, 0.0f, 25.0f, 0, 100},        // two columns: no inner voxels at all
        {12, 12, 12, 0.0f, 500.0f, -1000, 1000},  // no rule binds: everything
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        Install(c.w, c.h, c.d);
        std::vector<float>& voxels = volume::CurrentVolume().voxels;
        std::normal_distribution<float> noise(50.0f, 30.0f);
        for (float& value : voxels) value = noise(random);
        const reference::Grid g{c.w, c.h, c.d};
        std::vector<int32_t> seeds;  // scattered, so that some candidates start with several grown neighbours
        for (size_t i = 0; i < g.Count(); ++i)
            if (random() % 10 == 0) seeds.push_back(int32_t(i));
        GrowTool().support = c.support;
        GrowTool().localDelta = c.delta;
        GrowTool().low = c.low;
        GrowTool().high = c.high;
        const VoxelBits grown = GrowRegion(seeds);
        const std::vector<uint8_t> expected = ReferenceGrow(g, voxels, seeds, GrowTool());
        size_t differences = 0, count = 0;
        for (size_t i = 0; i < g.Count(); ++i) {
            differences += grown.test(i) != bool(expected[i]);
            count += expected[i];
        }
        EXPECT_EQ(differences, 0u) << c.w << "x" << c.h << "x" << c.d << " support " << c.support;
        EXPECT_GT(count, seeds.size()) << "the case grows at all";
    }
}

}  // namespace
