#pragma once
// Corner-aligned resampling of a volume: output index k of an axis of source size S and target
// size T reads source position k*(S-1)/(T-1), or (S-1)/2 when T < 2.

#include <cstdint>
#include <vector>

namespace dataset {

// Trilinear resampling of a width x height x depth float volume (x fastest).
std::vector<float> ResampleTrilinear(const std::vector<float>& source, int32_t width, int32_t height, int32_t depth,
                                     int32_t targetWidth, int32_t targetHeight, int32_t targetDepth);

}  // namespace dataset
