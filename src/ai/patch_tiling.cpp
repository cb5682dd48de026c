/*
 * Computes a sliding-window tiling and turns its patch scores into labels. PatchOverlap picks the
 * overlap, PatchStarts the starts per axis and TentWindow the per-axis weights; ScoreAccumulator
 * sums tent-weighted patch outputs and, in Labels, divides by the summed weight and picks a label
 * per voxel. ChannelSoftmax normalises a channel-major buffer in place.
 */
#include "ai/patch_tiling.h"

#include <algorithm>
#include <cmath>

namespace ai {

float PatchOverlap(int64_t w, int64_t h, int64_t d, int64_t pw, int64_t ph, int64_t pd, float base) {
    const int64_t patch = pw * ph * pd;
    if (patch < 1) return base;
    // r is roughly how many patches fill the grid by volume: 512 x 512 x 300 voxels with 128^3
    // patches give r = 37, so the base overlap stays.
    const int64_t r = (w * h * d) / patch;
    float ov = base;
    if (r >= 400) {
        const float t = r < 900 ? 0.36f : r < 2000 ? 0.30f : r < 4000 ? 0.24f : r < 8000 ? 0.18f : 0.14f;
        ov = std::min(base, t);
    }
    // Floor of 4 voxels of overlap on axes where the grid exceeds the patch, e.g. 4 / 64 = 0.0625
    // for 64-voxel patches, capped at 0.45; it wins over the lowered overlap.
    float m = 0.02f;
    const int64_t sizes[3][2] = {{w, pw}, {h, ph}, {d, pd}};
    for (const auto& axis : sizes)
        if (axis[0] > axis[1] && axis[1] > 0) m = std::max(m, 4.0f / float(axis[1]));
    return std::max(ov, std::min(0.45f, m));
}

std::vector<int32_t> PatchStarts(int32_t n, int32_t p, float overlap) {
    if (n <= p) return {0};
    if (p < 1) return {};
    // With p = 128 and overlap 0.5 the step is 64; n = 300 then gives 0, 64, 128 and the appended
    // 172, so the last patch ends at 300.
    const int32_t step = std::max(1, int32_t(std::lround((1.0f - overlap) * float(p))));
    std::vector<int32_t> starts;
    for (int32_t s = 0; s <= n - p; s += step) starts.push_back(s);
    if (starts.empty() || starts.back() != n - p) starts.push_back(n - p);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

std::vector<float> TentWindow(int32_t p) {
    if (p <= 0) return {};
    if (p == 1) return {1.0f};
    std::vector<float> w(static_cast<size_t>(p));
    for (int32_t i = 0; i < p; ++i)
        w[size_t(i)] = std::max(0.001f, 1.0f - std::fabs(2.0f * float(i) / float(p - 1) - 1.0f));
    return w;
}

namespace {
// Per grid position, the sum of the tent weights of every patch covering it.
std::vector<float> AxisWeights(int32_t n, const std::vector<float>& tent, const std::vector<int32_t>& starts) {
    std::vector<float> w(size_t(std::max(n, 0)), 0.0f);
    const int32_t p = int32_t(tent.size());
    for (int32_t s : starts)
        for (int32_t i = 0; i < p && s + i < n; ++i)
            if (s + i >= 0) w[size_t(s + i)] += tent[size_t(i)];
    return w;
}
}  // namespace

// wx_, wy_ and wz_ are built from tx_, ty_ and tz_, which works because the tents are declared,
// and so initialised, before them.
ScoreAccumulator::ScoreAccumulator(Size grid, Size patch, int32_t channels, const std::vector<int32_t>& xStarts,
                                   const std::vector<int32_t>& yStarts, const std::vector<int32_t>& zStarts)
    : grid_(grid), patch_(patch), channels_(channels),
      voxels_(size_t(grid.width) * size_t(grid.height) * size_t(grid.depth)),
      tx_(TentWindow(patch.width)), ty_(TentWindow(patch.height)), tz_(TentWindow(patch.depth)),
      wx_(AxisWeights(grid.width, tx_, xStarts)), wy_(AxisWeights(grid.height, ty_, yStarts)),
      wz_(AxisWeights(grid.depth, tz_, zStarts)), scores_(voxels_ * size_t(std::max(channels, 0)), 0.0f) {}

void ScoreAccumulator::Accumulate(const float* out, int32_t x0, int32_t y0, int32_t z0) {
    // Only the part of the patch inside the grid is added; source rows still advance by the full
    // patch width.
    const int32_t vd = std::min(grid_.depth, z0 + patch_.depth) - z0;
    const int32_t vh = std::min(grid_.height, y0 + patch_.height) - y0;
    const int32_t vw = std::min(grid_.width, x0 + patch_.width) - x0;
    const size_t patchVoxels = size_t(patch_.depth) * size_t(patch_.height) * size_t(patch_.width);
    const float* tx = tx_.data();
    for (int32_t c = 0; c < channels_; ++c) {
        const float* plane = out + size_t(c) * patchVoxels;
        float* scores = scores_.data() + size_t(c) * voxels_;
        for (int32_t z = 0; z < vd; ++z)
            for (int32_t y = 0; y < vh; ++y) {
                const float wzy = tz_[size_t(z)] * ty_[size_t(y)];
                const float* src = plane + (size_t(z) * size_t(patch_.height) + size_t(y)) * size_t(patch_.width);
                float* dst = scores + Index(x0, y0 + y, z0 + z);
                // Each value counts with its in-patch tent weight, the same weights AxisWeights
                // sums per axis.
                for (int32_t x = 0; x < vw; ++x) dst[x] += (wzy * tx[x]) * src[x];
            }
    }
}

float ScoreAccumulator::Weight(int32_t x, int32_t y, int32_t z) const {
    return wz_[size_t(z)] * wy_[size_t(y)] * wx_[size_t(x)];
}

float ScoreAccumulator::Score(int32_t c, int32_t x, int32_t y, int32_t z) const {
    return scores_[size_t(c) * voxels_ + Index(x, y, z)];
}

std::vector<uint16_t> ScoreAccumulator::Labels() const {
    std::vector<uint16_t> labels(voxels_, 0);
    const size_t C = size_t(std::max(channels_, 0));
    const float* s0 = scores_.data();
    const float* s1 = C > 1 ? s0 + voxels_ : nullptr;
    std::vector<float> averaged(C);
    size_t v = 0;
    for (int32_t z = 0; z < grid_.depth; ++z)
        for (int32_t y = 0; y < grid_.height; ++y) {
            const float wzy = wz_[size_t(z)] * wy_[size_t(y)];
            for (int32_t x = 0; x < grid_.width; ++x, ++v) {
                const float w = wzy * wx_[size_t(x)];
                // Every voxel a patch reached has a positive weight (at least 0.001 per axis);
                // only voxels no patch reached stay unlabelled.
                if (!(w > 0.0f)) continue;
                // Dividing by the summed weight gives weighted averages; one channel is
                // thresholded at 0.5, two compare channel 1 with channel 0 (ties give 0), more go
                // through LabelsFromScores.
                if (C == 1) {
                    labels[v] = s0[v] / w > 0.5f ? 1 : 0;
                } else if (C == 2) {
                    labels[v] = s1[v] / w > s0[v] / w ? 1 : 0;
                } else {
                    for (size_t c = 0; c < C; ++c) averaged[c] = scores_[c * voxels_ + v] / w;
                    labels[v] = LabelsFromScores(averaged.data(), channels_);
                }
            }
        }
    return labels;
}

// stride is the step between channels, so passing the voxel count reads one voxel straight out of
// a channel-major buffer.
uint16_t LabelsFromScores(const float* scores, int32_t channels, size_t stride) {
    if (channels == 1) return scores[0] > 0.5f ? 1 : 0;
    int32_t best = 0;
    float bestScore = scores[0];
    for (int32_t c = 1; c < channels; ++c) {
        const float s = scores[size_t(c) * stride];
        if (s > bestScore) {
            bestScore = s;
            best = c;
        }
    }
    return uint16_t(best);
}

namespace {
void SoftmaxPixel(float* data, int32_t channels, size_t pixels, size_t p) {
    // Subtracting the largest channel keeps exp from overflowing; the clamp bounds the exponent
    // and the 1e-12 floor keeps the division away from zero.
    float m = -1e30f;
    for (int32_t c = 0; c < channels; ++c) m = std::max(m, data[size_t(c) * pixels + p]);
    float sum = 0.0f;
    for (int32_t c = 0; c < channels; ++c) {
        float& x = data[size_t(c) * pixels + p];
        x = std::exp(std::clamp(x - m, -30.0f, 30.0f));
        sum += x;
    }
    const float d = std::max(sum, 1e-12f);
    for (int32_t c = 0; c < channels; ++c) data[size_t(c) * pixels + p] /= d;
}
}  // namespace

void ChannelSoftmax(float* data, int32_t channels, size_t pixels) {
    if (channels < 1) return;
    const int64_t n = int64_t(pixels);
    // Above 200000 values pixels run in parallel with OpenMP; each pixel touches only its own
    // channel values, so iterations are independent.
    if (size_t(channels) * pixels >= 200001) {
#pragma omp parallel for schedule(static)
        for (int64_t p = 0; p < n; ++p) SoftmaxPixel(data, channels, pixels, size_t(p));
    } else {
        for (int64_t p = 0; p < n; ++p) SoftmaxPixel(data, channels, pixels, size_t(p));
    }
}

}  // namespace ai
