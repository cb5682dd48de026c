// Patch starts, overlap, tent weights, accumulation and labels from scores.

#include <gtest/gtest.h>

#include <cmath>

#include "ai/patch_tiling.h"

namespace {

TEST(AiTiling, OverlapShrinksForLargeGridsButKeepsFourVoxels) {
    struct Case {
        int64_t w, h, d, pw, ph, pd;
        float expected;
    };
    for (const Case& c : {
             Case{512, 512, 200, 128, 128, 128, 0.5f},   // r = 25
             Case{64, 64, 64, 64, 64, 64, 0.5f},          // r = 1
             Case{1000, 1000, 400, 32, 32, 32, 0.14f},    // r = 12207
             Case{600, 600, 300, 32, 32, 32, 0.24f},      // r = 3295
             Case{512, 512, 300, 8, 8, 8, 0.45f},          // 4 / 8 = 0.5, capped at 0.45
             Case{10, 10, 10, 0, 8, 8, 0.5f},             // empty patch: the base
         }) {
        EXPECT_FLOAT_EQ(ai::PatchOverlap(c.w, c.h, c.d, c.pw, c.ph, c.pd, 0.5f), c.expected) << c.w << " " << c.pw;
    }
}

TEST(AiTiling, StartsCoverTheAxisAndEndFlush) {
    struct Case {
        int32_t n, p;
        float ov;
        std::vector<int32_t> starts;
    };
    for (const Case& c : {
             Case{300, 128, 0.5f, {0, 64, 128, 172}},
             Case{512, 128, 0.5f, {0, 64, 128, 192, 256, 320, 384}},
             Case{200, 128, 0.5f, {0, 64, 72}},
             Case{600, 512, 0.5f, {0, 88}},
             Case{128, 128, 0.5f, {0}},
             Case{5, 128, 0.5f, {0}},
             Case{10, 3, 0.9f, {0, 1, 2, 3, 4, 5, 6, 7}},
         })
        EXPECT_EQ(ai::PatchStarts(c.n, c.p, c.ov), c.starts) << c.n << " " << c.p;
}

TEST(AiTiling, TentFallsToOneThousandthAtTheEnds) {
    EXPECT_EQ(ai::TentWindow(1), (std::vector<float>{1.0f}));
    EXPECT_EQ(ai::TentWindow(3), (std::vector<float>{0.001f, 1.0f, 0.001f}));
    const std::vector<float> w = ai::TentWindow(5);
    EXPECT_EQ(w, (std::vector<float>{0.001f, 0.5f, 1.0f, 0.5f, 0.001f}));
}

TEST(AiTiling, LabelsFromScoresThresholdsOneChannelAndKeepsTheFirstOfTies) {
    struct Case {
        std::vector<float> scores;
        uint16_t label;
    };
    for (const Case& c : {Case{{0.5f}, 0}, Case{{0.5001f}, 1}, Case{{-3.0f}, 0}, Case{{0.2f, 0.2f}, 0},
                          Case{{0.1f, 0.7f, 0.7f}, 1}, Case{{-1.0f, -2.0f, -0.5f}, 2}})
        EXPECT_EQ(ai::LabelsFromScores(c.scores.data(), int32_t(c.scores.size())), c.label);
    // Channel-major reading with a stride.
    const std::vector<float> planes{0.1f, 0.9f, /* channel 1 */ 0.8f, 0.2f};
    EXPECT_EQ(ai::LabelsFromScores(planes.data(), 2, 2), 1);
    EXPECT_EQ(ai::LabelsFromScores(planes.data() + 1, 2, 2), 0);
}

TEST(AiTiling, AccumulatedPatchesAverageAndLabelEveryCoveredVoxel) {
    // A 5 x 3 x 1 grid tiled by 3 x 3 x 1 patches at x = 0 and 2. Patch A says class 1 everywhere,
    // patch B class 0 everywhere; where both reach (x = 2) the tent weights decide.
    ai::ScoreAccumulator acc({5, 3, 1}, {3, 3, 1}, 2, {0, 2}, {0}, {0});
    std::vector<float> a(18), b(18);
    for (size_t i = 0; i < 9; ++i) {
        a[i] = 0.0f, a[9 + i] = 1.0f;
        b[i] = 1.0f, b[9 + i] = 0.0f;
    }
    acc.Accumulate(a.data(), 0, 0, 0);
    acc.Accumulate(b.data(), 2, 0, 0);
    // Corners of the grid get only a patch corner's weight (0.001 x 0.001) and are still labelled.
    EXPECT_FLOAT_EQ(acc.Weight(0, 0, 0), 1e-6f);
    EXPECT_FLOAT_EQ(acc.Weight(2, 1, 0), 0.002f);  // both patches' edges
    const std::vector<uint16_t> labels = acc.Labels();
    EXPECT_EQ(labels, (std::vector<uint16_t>{1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0}));
    EXPECT_FLOAT_EQ(acc.Score(1, 1, 1, 0), 1.0f);  // weight 1 x 1 from A only
    EXPECT_FLOAT_EQ(acc.Score(0, 3, 1, 0), 1.0f);  // from B only

    // A voxel no patch reached stays unlabelled.
    ai::ScoreAccumulator partial({4, 1, 1}, {2, 1, 1}, 1, {0}, {0}, {0});
    const std::vector<float> ones{1.0f, 1.0f};
    partial.Accumulate(ones.data(), 0, 0, 0);
    EXPECT_EQ(partial.Labels(), (std::vector<uint16_t>{1, 1, 0, 0}));
}

TEST(AiTiling, ChannelSoftmaxSerialAndParallelAgree) {
    for (size_t pixels : {size_t(7), size_t(120000)}) {
        std::vector<float> d(3 * pixels);
        for (size_t i = 0; i < d.size(); ++i) d[i] = float((i * 37) % 101) / 10.0f - 5.0f;
        const std::vector<float> original = d;
        ai::ChannelSoftmax(d.data(), 3, pixels);
        for (size_t p = 0; p < pixels; p += 997) {
            double e[3], sum = 0, m = -1e30;
            for (int c = 0; c < 3; ++c) m = std::max<double>(m, original[c * pixels + p]);
            for (int c = 0; c < 3; ++c) sum += e[c] = std::exp(original[c * pixels + p] - m);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(d[c * pixels + p], e[c] / sum, 1e-6);
        }
    }
}

}  // namespace
