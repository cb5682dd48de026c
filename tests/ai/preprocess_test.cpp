// Preparing work grids: sidecar-driven transpose, normalisation, resampling and mirror, the
// windowings used without a sidecar, the body box, crop and un-crop, and the way back to the
// volume's voxels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ai/label_writeback.h"
#include "ai/preprocess.h"
#include "ai_test_support.h"
#include "volume/volume_state.h"

namespace {

using ai_test::AiTest;

// The test sidecar is marked valid and defaults to the identity transpose and 1 mm target spacing,
// so tests only set what they vary.
ai::NnUnetSidecar Sidecar(ai::NormalizationKind kind, std::array<int32_t, 3> transpose = {0, 1, 2},
                          std::array<float, 3> spacing = {1, 1, 1}) {
    ai::NnUnetSidecar s;
    s.valid = true;
    s.normalization = kind;
    s.transpose = transpose;
    s.targetSpacing = spacing;
    return s;
}

float At(const ai::WorkGrid& g, int32_t x, int32_t y, int32_t z) {
    // Grids are stored with x fastest, then y, then z.
    return g.values[(size_t(z) * size_t(g.height) + size_t(y)) * size_t(g.width) + size_t(x)];
}

TEST(AiResample, SizesFollowTheSpacingRatio) {
    // Each size scales by the spacing ratio: 512 x 0.7 / 1.4 = 256, while z keeps 100 because its
    // spacing is unchanged.
    EXPECT_EQ(ai::SpacingSizes({512, 512, 100}, {0.7f, 0.7f, 2.5f}, {1.4f, 1.4f, 2.5f}), (std::array<int32_t, 3>{256, 256, 100}));
    // 3 x 1 / 10 = 0.3 is raised to the minimum of 1, and 5 x 1 / 0.5 = 10.
    EXPECT_EQ(ai::SpacingSizes({3, 5, 1}, {1, 1, 1}, {10, 0.5f, 1}), (std::array<int32_t, 3>{1, 10, 1}));
    // A zero size or a negative spacing on an axis gives size 1 there instead of failing.
    EXPECT_EQ(ai::SpacingSizes({0, 5, 5}, {1, -1, 1}, {1, 1, 1}), (std::array<int32_t, 3>{1, 1, 5}));
    // Corner-aligned trilinear: the ends stay, the middle interpolates.
    ai::WorkGrid g{3, 1, 1, {0.0f, 10.0f, 40.0f}};
    // Output voxel i samples source position i x (3 - 1) / (5 - 1) = 0.5 i. That gives positions
    // 0, 0.5, 1, 1.5 and 2, so the values are 0, 5, 10, 25 and 40.
    const ai::WorkGrid r = ai::ResampleTrilinear(g, 5, 1, 1, false);
    EXPECT_EQ(r.values, (std::vector<float>{0.0f, 5.0f, 10.0f, 25.0f, 40.0f}));
    // With the last flag set, the output is reversed along x.
    EXPECT_EQ(ai::ResampleTrilinear(g, 3, 1, 1, true).values, (std::vector<float>{40.0f, 10.0f, 0.0f}));
    // A one-voxel target keeps the first source voxel.
    EXPECT_EQ(ai::ResampleTrilinear(g, 1, 1, 1, false).values, (std::vector<float>{0.0f}));
    // A target spacing that would need an absurd grid gives none.
    EXPECT_TRUE(ai::ResampleToSpacing(g, {1, 1, 1}, {1e-5f, 1e-5f, 1e-5f}).values.empty());
}

TEST_F(AiTest, PreparationTransposesThenMirrorsAndLabelsFindTheirWayBack) {
    // Voxel values are their own linear index, so the way back can be checked voxel by voxel.
    const int32_t W = 5, H = 4, D = 3;
    // Each voxel's value is its own linear index, so after the round trip the labels must read 0,
    // 1, 2, and so on in order.
    ai_test::InstallVolume(W, H, D, [&](int32_t x, int32_t y, int32_t z) { return float((z * H + y) * W + x); });
    const volume::Volume& vol = volume::CurrentVolume();
    // All six permutations are tried, so each way the axes can be reordered is checked in both
    // directions.
    for (const std::array<int32_t, 3>& t : std::vector<std::array<int32_t, 3>>{
             {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}) {
        const ai::PrepareResult r = ai::PrepareNnUnetVolume(vol, Sidecar(ai::NormalizationKind::None, t));
        ASSERT_TRUE(r.ok);
        const std::array<int32_t, 3> n{W, H, D};
        // Grid axis k has the length of volume axis t[k].
        EXPECT_EQ(r.grid.width, n[size_t(t[0])]);
        EXPECT_EQ(r.grid.height, n[size_t(t[1])]);
        EXPECT_EQ(r.grid.depth, n[size_t(t[2])]);
        // Grid voxel (a, b, c) before the mirror is the volume voxel with coordinate a along
        // axis t0, b along t1 and c along t2.
        for (int32_t c = 0; c < r.grid.depth; ++c)
            for (int32_t b = 0; b < r.grid.height; ++b)
                for (int32_t a = 0; a < r.grid.width; ++a) {
                    std::array<int32_t, 3> o{};
                    o[size_t(t[0])] = a;
                    o[size_t(t[1])] = b;
                    o[size_t(t[2])] = c;
                    // The prepared grid is mirrored along its first two axes but not its third, so
                    // the expected voxel is read at the flipped a and b positions.
                    ASSERT_EQ(At(r.grid, r.grid.width - 1 - a, r.grid.height - 1 - b, c), float((o[2] * H + o[1]) * W + o[0]));
                }
        // Converting the prepared values to uint16 is exact here, because the largest index, 59,
        // is a whole number.
        std::vector<uint16_t> labels(r.grid.values.begin(), r.grid.values.end());
        // ResampleLabelsNearest uses the geometry from preparation to undo the mirror and the
        // transpose, bringing labels back to volume order.
        const std::vector<uint16_t> back = ai::ResampleLabelsNearest(
            labels, {r.grid.width, r.grid.height, r.grid.depth}, r.geometry, {W, H, D});
        std::vector<uint16_t> expected(back.size());
        std::iota(expected.begin(), expected.end(), uint16_t(0));
        EXPECT_EQ(back, expected) << t[0] << t[1] << t[2];
    }
}

TEST_F(AiTest, NormalisationsByKind) {
    // Values 0 0 2 4 6 on one row; spacing 1 keeps the size.
    const std::vector<float> v{0, 0, 2, 4, 6};
    ai_test::InstallVolume(5, 1, 1, [&](int32_t x, int32_t, int32_t) { return v[size_t(x)]; });
    const volume::Volume& vol = volume::CurrentVolume();
    auto prepared = [&](const ai::NnUnetSidecar& s) {
        const ai::PrepareResult r = ai::PrepareNnUnetVolume(vol, s);
        EXPECT_TRUE(r.ok);
        // The single row is mirrored in x, so reversing it restores volume order.
        std::vector<float> out(r.grid.values.rbegin(), r.grid.values.rend());  // undo the x mirror
        return out;
    };
    auto expectNear = [](const std::vector<float>& a, const std::vector<float>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-5) << i;
    };
    expectNear(prepared(Sidecar(ai::NormalizationKind::None)), v);
    // RescaleTo01 maps from the minimum 0 to the maximum 6, so each value becomes v / 6.
    expectNear(prepared(Sidecar(ai::NormalizationKind::RescaleTo01)), {0, 0, 1.0f / 3, 2.0f / 3, 1});
    // z-score over all: mean 2.4, std sqrt(5.44)
    const float sd = std::sqrt(5.44f);
    // The standard deviation is the population one: squared deviations 5.76, 5.76, 0.16, 2.56 and
    // 12.96 sum to 27.2, and 27.2 / 5 = 5.44.
    expectNear(prepared(Sidecar(ai::NormalizationKind::ZScore)), {-2.4f / sd, -2.4f / sd, -0.4f / sd, 1.6f / sd, 3.6f / sd});
    // masked: statistics over 2, 4, 6 (mean 4, std sqrt(8/3)); zeros stay 0
    ai::NnUnetSidecar masked = Sidecar(ai::NormalizationKind::ZScore);
    masked.useMask = true;
    const float sm = std::sqrt(8.0f / 3);
    // With the mask, the mean 4 and variance (4 + 0 + 4) / 3 come from the nonzero voxels only.
    // The zeros are left at 0, and 4 lands exactly on 0.
    expectNear(prepared(masked), {0, 0, -2 / sm, 0, 2 / sm});
    ai::NnUnetSidecar ct = Sidecar(ai::NormalizationKind::CT);
    // ctStats holds the lower percentile, upper percentile, mean and std. Values are clipped to
    // [1, 5], then the mean 3 is subtracted and the result divided by 2, so 0 becomes -1 and 6
    // becomes 1.
    ct.ctStats = {1, 5, 3, 2};
    expectNear(prepared(ct), {-1, -1, -0.5f, 0.5f, 1});
}

// With no nonzero voxel, the masked statistics fall back to all voxels. The variance is then 0,
// and the expected result is all zeros, not NaN.
TEST_F(AiTest, MaskedZScoreOfAnAllZeroVolumeUsesEveryVoxel) {
    ai_test::InstallVolume(4, 2, 1, [](int32_t, int32_t, int32_t) { return 0.0f; });
    ai::NnUnetSidecar s = Sidecar(ai::NormalizationKind::ZScore);
    s.useMask = true;
    const ai::PrepareResult r = ai::PrepareNnUnetVolume(volume::CurrentVolume(), s);
    ASSERT_TRUE(r.ok);
    for (float x : r.grid.values) EXPECT_EQ(x, 0.0f);
}

TEST(AiWindowing, EightBitWindowSteps) {
    volume::Volume vol;
    vol.width = 6;
    vol.height = vol.depth = 1;
    vol.minValue = 100;
    vol.maxValue = 355;
    vol.voxels = {0, 100, 101, 227.9f, 355, 1000};
    const ai::WorkGrid g = ai::EightBitWindow(vol);
    // The window is (v - min) / (max - min) cut to 255 steps, rounded down and clamped. 227.9
    // gives 127.9 steps, kept as 127 / 255, and 1000 clamps to 1.
    EXPECT_EQ(g.values, (std::vector<float>{0, 0, 1 / 255.0f, 127 / 255.0f, 1, 1}));
    vol.maxValue = 100;
    // With max equal to min, the range is empty and every voxel maps to 0.
    for (float x : ai::EightBitWindow(vol).values) EXPECT_EQ(x, 0.0f);
}

TEST(AiWindowing, SliceWindowNormalizeStretchesEachSliceThenStandardises) {
    std::vector<float> b{0, 10, 20, 30, /* slice 2 */ 5, 5, 105, 1000};
    // The arguments are the buffer, width 2, height 2, depth 2 and window 0..105. The second
    // slice's 1000 is clamped to 105 before that slice is stretched by its own minimum and
    // maximum.
    ai::SliceWindowNormalize(b.data(), 2, 2, 2, 0, 105);
    // After the stretch: 0 1/3 2/3 1 and 0 0 1 1; then z-scored over all eight.
    const std::vector<double> s{0, 1.0 / 3, 2.0 / 3, 1, 0, 0, 1, 1};
    // The mean is rounded to float here because that is the precision the reference values are
    // compared at.
    const double mean = float(std::accumulate(s.begin(), s.end(), 0.0) / 8);
    double var = 0;
    for (double x : s) var += x * x;
    var = var / 8 - mean * mean;
    for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], (s[i] - mean) / std::sqrt(var), 1e-5);

    // An empty range clamps everything to one value: all 0 afterwards.
    std::vector<float> c{1, 2, 3, 4};
    // With low equal to high, every value clamps to 50. Each slice then has no spread, and the
    // expected result is all zeros.
    ai::SliceWindowNormalize(c.data(), 1, 2, 2, 50, 50);
    for (float x : c) EXPECT_EQ(x, 0.0f);
    // Equal bounds fall back to the data range; otherwise the requested bounds are kept.
    EXPECT_EQ(ai::SliceRange(50, 50, -1000, 2000), (std::pair<int32_t, int32_t>{-1000, 2000}));
    EXPECT_EQ(ai::SliceRange(-100, 300, -1000, 2000), (std::pair<int32_t, int32_t>{-100, 300}));
}

TEST_F(AiTest, BodyBoxThresholdFollowsTheIntensityRange) {
    struct Case {
        const char* what;
        float background, body;
        ai::Box expected;
    };
    // Box ends are inclusive: the body spans x 2..4, y 1..3 and z 1..2. A whole 8 x 6 x 4 volume
    // is {0, 0, 0, 7, 5, 3}.
    const std::vector<Case> cases = {
        {"CT-like: above -500", -1000.0f, -200.0f, {2, 1, 1, 4, 3, 2}},
        {"0..255: 2 % above the minimum", 10.0f, 20.0f, {2, 1, 1, 4, 3, 2}},
        {"flat positive: every voxel is above 0", 7.0f, 7.0f, {0, 0, 0, 7, 5, 3}},
        {"flat negative: nothing above 0 means the whole volume", -5.0f, -5.0f, {0, 0, 0, 7, 5, 3}},
    };
    for (const Case& c : cases) {
        ai_test::InstallVolume(8, 6, 4, [&](int32_t x, int32_t y, int32_t z) {
            return x >= 2 && x <= 4 && y >= 1 && y <= 3 && z >= 1 && z <= 2 ? c.body : c.background;
        });
        // Each case checks which intensity ranges put the 20-valued and -200-valued bodies above
        // the threshold while the background stays below it. A volume that leaves nothing above
        // the threshold falls back to the full box.
        const ai::Box b = ai::NonzeroBox(volume::CurrentVolume());
        EXPECT_EQ((std::array<int32_t, 6>{b.x0, b.y0, b.z0, b.x1, b.y1, b.z1}),
                  (std::array<int32_t, 6>{c.expected.x0, c.expected.y0, c.expected.z0, c.expected.x1, c.expected.y1,
                                          c.expected.z1}))
            << c.what;
    }
}

TEST_F(AiTest, CropBoxCoversTheBodyOnMirroredAndTransposedGrids) {
    // Body at x 2..5, y 3..6, z 1..3 of a 20 x 16 x 6 volume; the rest is 0.
    ai_test::InstallVolume(20, 16, 6, [](int32_t x, int32_t y, int32_t z) {
        return x >= 2 && x <= 5 && y >= 3 && y <= 6 && z >= 1 && z <= 3 ? 200.0f : 0.0f;
    });
    const volume::Volume& vol = volume::CurrentVolume();
    struct Case {
        std::array<int32_t, 3> transpose;
        bool sidecar;
    };
    for (const Case& c : {Case{{0, 1, 2}, false}, Case{{0, 1, 2}, true}, Case{{2, 0, 1}, true}, Case{{1, 2, 0}, true}}) {
        ai::WorkGrid grid;
        ai::GridGeometry geometry;
        if (c.sidecar) {
            ai::PrepareResult r = ai::PrepareNnUnetVolume(vol, Sidecar(ai::NormalizationKind::RescaleTo01, c.transpose));
            ASSERT_TRUE(r.ok);
            grid = std::move(r.grid);
            geometry = r.geometry;
        } else {
            grid = ai::EightBitWindow(vol);
        }
        // The body is the brightest value in every grid variant, and counting it must give the 4 x
        // 4 x 3 voxels placed in the volume.
        const float body = *std::max_element(grid.values.begin(), grid.values.end());
        const size_t bodyVoxels = size_t(std::count(grid.values.begin(), grid.values.end(), body));
        ASSERT_EQ(bodyVoxels, 4u * 4u * 3u);
        ai::CropInfo info;
        // The crop takes the body box found in the volume and maps it onto the grid through the
        // geometry: default geometry for the windowed grid, transpose and mirror for sidecar
        // grids.
        ASSERT_TRUE(ai::CropWorkGrid(grid, vol, geometry, info));
        EXPECT_EQ(info.cropped, 1);
        // The cut grid is exactly the body.
        EXPECT_EQ(grid.Count(), bodyVoxels);
        EXPECT_EQ(size_t(std::count(grid.values.begin(), grid.values.end(), body)), bodyVoxels)
            << c.transpose[0] << c.transpose[1] << c.transpose[2] << " sidecar " << c.sidecar;
    }
}

TEST_F(AiTest, CropOfAWholeVolumeBodyKeepsTheGridAndUncropRestoresTheFullSize) {
    ai_test::InstallVolume(4, 3, 2, [](int32_t, int32_t, int32_t) { return 100.0f; });
    ai::WorkGrid grid = ai::EightBitWindow(volume::CurrentVolume());
    ai::CropInfo info;
    // When the body fills the whole volume, the crop reports cropped = 0 and leaves all 24 voxels.
    // An empty grid makes CropWorkGrid return false.
    ASSERT_TRUE(ai::CropWorkGrid(grid, volume::CurrentVolume(), {}, info));
    EXPECT_EQ(info.cropped, 0);
    EXPECT_EQ(grid.Count(), 24u);
    ai::WorkGrid empty;
    EXPECT_FALSE(ai::CropWorkGrid(empty, volume::CurrentVolume(), {}, info));

    // The expected indices z x 12 + y x 4 + x fit a crop with full size 4 x 3 x 2, offset (1, 1,
    // 1) and crop size 2 x 2 x 1. Its four labels land at z = 1 and y, x in 1..2, and everything
    // outside stays 0.
    const ai::CropInfo c{1, 4, 3, 2, 1, 1, 1, 2, 2, 1};
    const std::vector<uint16_t> full = ai::UncropLabels({1, 2, 3, 4}, c);
    std::vector<uint16_t> expected(24, 0);
    expected[12 + 4 + 1] = 1;
    expected[12 + 4 + 2] = 2;
    expected[12 + 8 + 1] = 3;
    expected[12 + 8 + 2] = 4;
    EXPECT_EQ(full, expected);
    EXPECT_EQ(ai::UncropLabels({1, 2, 3}, c), (std::vector<uint16_t>{1, 2, 3}));  // wrong size: untouched
}

}  // namespace
