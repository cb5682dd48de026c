#pragma once
// Connected components of a voxel set, found on runs (maximal x-intervals of a row) joined by a
// union-find: a few operations per run instead of a queue step per voxel.

#include <cstdint>
#include <vector>

namespace tools {

struct VoxelRun {
    int32_t z, y, x0, x1;  // x0..x1 inclusive
};

struct RunLabels {
    std::vector<VoxelRun> runs;       // in linear voxel order
    std::vector<int32_t> component;   // per run; components numbered by their first voxel in linear order
    std::vector<int64_t> sizes;       // voxels per component
};

// Components of the voxels whose byte has `bit` set (member = true) or clear (member = false).
// connectivity: 6 (faces), 18 (faces and edges) or 26 (the whole 3x3x3 cube); any other value is
// taken as 26. With depth 1 a connectivity of 6 is 2D 4-connectivity.
RunLabels LabelRuns(const uint8_t* mask, int32_t width, int32_t height, int32_t depth, uint8_t bit, bool member,
                    int connectivity);

}  // namespace tools
