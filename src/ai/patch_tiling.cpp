#include "ai/patch_tiling.h"

#include <algorithm>
#include <cmath>

namespace ai {

float PatchOverlap(int64_t w, int64_t h, int64_t d, int64_t pw, int64_t ph, int64_t pd, float base) {
    const int64_t patch = pw * ph * pd;
    if (patch < 1) return base;
    const int64_t r = (w * h * d) / patch;
    float ov = base;
    if (r >= 400) {
        const float t = r < 900 ? 0.36f : r < 2000 ? 0.30f : r < 4000 ? 0.24f : r < 8000 ? 0.18f : 0.14f;
        ov = std::min(base, t);
    }
    float m = 0.02f;
    const int64_t sizes[3][2] = {{w, pw}, {h, ph}, {d, pd}};
    for (const auto& axis : sizes)
        if (axis[0] > axis[1] && axis[1] > 0) m = std::max(m, 4.0f / float(axis[1]));
    return std::max(ov, std::min(0.45f, m));
}

std::vector<int32_t> PatchStarts(int32_t n, int32_t p, float overlap) {
    if (n <= p) return {0};
    if (p < 1) return {};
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

ScoreAccumulator::ScoreAccumulator(int32_t width, int32_t height, int32_t depth, int32_t channels,
                                   int32_t patchW, int32_t patchH, int32_t patchD)
    : w_(width), h_(height), d_(depth), c_(channels), pw_(patchW), ph_(patchH), pd_(patchD),
      tx_(TentWindow(patchW)), ty_(TentWindow(patchH)), tz_(TentWindow(patchD)),
      scores_(size_t(width) * size_t(height) * size_t(depth) * size_t(channels), 0.0f),
      weights_(size_t(width) * size_t(height) * size_t(depth), 0.0f) {}

void ScoreAccumulator::Accumulate(const float* out, int32_t x0, int32_t y0, int32_t z0) {
    const int32_t vd = std::min(d_, z0 + pd_) - z0, vh = std::min(h_, y0 + ph_) - y0, vw = std::min(w_, x0 + pw_) - x0;
    const size_t channelStride = size_t(pd_) * size_t(ph_) * size_t(pw_);
    const size_t C = size_t(c_);
    for (int32_t z = 0; z < vd; ++z) {
        const float wz = tz_[size_t(z)];
        for (int32_t y = 0; y < vh; ++y) {
            const float wzy = wz * ty_[size_t(y)];
            const size_t voxel = (size_t(z0 + z) * size_t(h_) + size_t(y0 + y)) * size_t(w_) + size_t(x0);
            const float* src = out + (size_t(z) * size_t(ph_) + size_t(y)) * size_t(pw_);
            float* weight = weights_.data() + voxel;
            float* score = scores_.data() + voxel * C;
            if (C == 1) {
                for (int32_t x = 0; x < vw; ++x) {
                    const float w = wzy * tx_[size_t(x)];
                    weight[x] += w;
                    score[x] += w * src[x];
                }
            } else if (C == 2) {
                const float* src1 = src + channelStride;
                for (int32_t x = 0; x < vw; ++x) {
                    const float w = wzy * tx_[size_t(x)];
                    weight[x] += w;
                    score[2 * x] += w * src[x];
                    score[2 * x + 1] += w * src1[x];
                }
            } else {
                for (int32_t x = 0; x < vw; ++x) {
                    const float w = wzy * tx_[size_t(x)];
                    weight[x] += w;
                    float* s = score + size_t(x) * C;
                    for (size_t c = 0; c < C; ++c) s[c] += w * src[c * channelStride + size_t(x)];
                }
            }
        }
    }
}

std::vector<uint16_t> ScoreAccumulator::Labels() const {
    std::vector<uint16_t> labels(weights_.size(), 0);
    const size_t C = size_t(c_);
    std::vector<float> averaged(C);
    for (size_t v = 0; v < weights_.size(); ++v) {
        const float w = weights_[v];
        // Every voxel a patch reached has a positive weight (at least 0.001 per axis); only
        // voxels no patch reached stay unlabelled.
        if (!(w > 0.0f)) continue;
        for (size_t c = 0; c < C; ++c) averaged[c] = scores_[v * C + c] / w;
        labels[v] = LabelsFromScores(averaged.data(), c_);
    }
    return labels;
}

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
    if (size_t(channels) * pixels >= 200001) {
#pragma omp parallel for schedule(static)
        for (int64_t p = 0; p < n; ++p) SoftmaxPixel(data, channels, pixels, size_t(p));
    } else {
        for (int64_t p = 0; p < n; ++p) SoftmaxPixel(data, channels, pixels, size_t(p));
    }
}

}  // namespace ai
