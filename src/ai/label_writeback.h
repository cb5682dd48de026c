#pragma once
// Labels computed on a work grid, carried back to the volume and merged into the mask.

#include <array>
#include <cstdint>
#include <vector>

#include "ai/ai_model.h"
#include "ai/preprocess.h"
#include "volume/volume_types.h"

namespace ai {

// Nearest-neighbour labels for every volume voxel from a grid of the given size. The grid's axes
// run along the volume axes of geometry.transpose (the inverse transpose is applied here), and
// backwards in x and y with geometry.mirror.
std::vector<uint16_t> ResampleLabelsNearest(const std::vector<uint16_t>& labels, const std::array<int32_t, 3>& gridSize,
                                            const GridGeometry& geometry, const std::array<int32_t, 3>& volumeSize);

// Per label, the mask bit it writes (0 = none): the class map's target group when 1..8.
std::vector<uint8_t> TargetBits(const std::vector<ClassMapEntry>& classMap);

// Merges `count` labels into the mask from voxel `first` on, by the apply mode, with the visible
// groups taken now. Labels without a target bit change nothing.
void MergeLabels(volume::Volume& vol, const uint16_t* labels, size_t count, size_t first,
                 const std::vector<uint8_t>& targetBits, int32_t applyMode);

// The whole volume's labels through the AI dialog's class map and the viewer's apply mode.
// Does not mark the document modified (callers do, on the window thread).
void ApplyLabelsToMask(const std::vector<uint16_t>& labels);

}  // namespace ai
