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

// Weighted sums of patch scores over a grid of width x height x depth voxels, for a tiling whose
// patches start at every combination of the given starts. Each patch voxel counts with the
// product of the tent weights of its position in the patch; since the tiling is a full grid of
// starts, the summed weight of a voxel is the product of per-axis sums and is not accumulated.
class ScoreAccumulator {
public:
    struct Size {
        int32_t width, height, depth;
    };
    ScoreAccumulator(Size grid, Size patch, int32_t channels, const std::vector<int32_t>& xStarts,
                     const std::vector<int32_t>& yStarts, const std::vector<int32_t>& zStarts);
    // Adds one patch output (channel-major, patch depth x height x width per channel) placed at
    // (x, y, z); the part beyond the grid is ignored.
    void Accumulate(const float* output, int32_t x, int32_t y, int32_t z);
    // Summed weight and summed score of channel c at a voxel.
    float Weight(int32_t x, int32_t y, int32_t z) const;
    float Score(int32_t c, int32_t x, int32_t y, int32_t z) const;
    // Per voxel (x fastest): 0 where no patch reached, else the label of the averaged scores.
    std::vector<uint16_t> Labels() const;

private:
    size_t Index(int32_t x, int32_t y, int32_t z) const {
        return (size_t(z) * size_t(grid_.height) + size_t(y)) * size_t(grid_.width) + size_t(x);
    }
    Size grid_, patch_;
    int32_t channels_;
    size_t voxels_;
    std::vector<float> tx_, ty_, tz_;  // tent weights of the patch axes
    std::vector<float> wx_, wy_, wz_;  // summed tent weights along the grid axes
    std::vector<float> scores_;        // channel-major: all voxels of channel 0, then channel 1, ...
};

// One channel: 1 when the score exceeds 0.5. Several: the index of the largest (lowest on ties).
uint16_t LabelsFromScores(const float* scores, int32_t channels, size_t stride = 1);

// Softmax over the channels of a channel-major [channels, pixels] buffer, in place; parallel
// for large buffers.
void ChannelSoftmax(float* data, int32_t channels, size_t pixels);

}  // namespace ai
