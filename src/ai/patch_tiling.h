#pragma once
// Sliding-window tiling: where patches start, how much they overlap, how their scores are
// weighted and summed, and how summed scores become labels.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ai {

// Overlap fraction for a grid and patch: base, lowered for grids that need many patches, but
// never below about four voxels per axis.
float PatchOverlap(int64_t w, int64_t h, int64_t d, int64_t pw, int64_t ph, int64_t pd, float base);
// Starts along an axis of n voxels for patches of p voxels; the last patch ends at n.
std::vector<int32_t> PatchStarts(int32_t n, int32_t p, float overlap);
// Tent weights of a patch axis: 1 in the middle falling to 0.001 at both ends.
std::vector<float> TentWindow(int32_t p);

// Voxel-major weighted sums of patch scores over a grid of width x height x depth voxels.
class ScoreAccumulator {
public:
    ScoreAccumulator(int32_t width, int32_t height, int32_t depth, int32_t channels,
                     int32_t patchW, int32_t patchH, int32_t patchD);
    // Adds one patch output (channel-major, patchD x patchH x patchW per channel) placed at
    // (x, y, z); the part beyond the grid is ignored.
    void Accumulate(const float* output, int32_t x, int32_t y, int32_t z);
    // Per voxel: 0 where no patch reached, else the label of the averaged scores.
    std::vector<uint16_t> Labels() const;
    const std::vector<float>& Scores() const { return scores_; }
    const std::vector<float>& Weights() const { return weights_; }

private:
    int32_t w_, h_, d_, c_, pw_, ph_, pd_;
    std::vector<float> tx_, ty_, tz_;
    std::vector<float> scores_, weights_;
};

// One channel: 1 when the score exceeds 0.5. Several: the index of the largest (lowest on ties).
uint16_t LabelsFromScores(const float* scores, int32_t channels, size_t stride = 1);

// Softmax over the channels of a channel-major [channels, pixels] buffer, in place; parallel
// for large buffers.
void ChannelSoftmax(float* data, int32_t channels, size_t pixels);

}  // namespace ai
