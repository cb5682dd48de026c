#pragma once
// Turning the volume into the float work grid a model consumes: the sidecar-driven nnU-Net
// preparation (transpose, normalisation, resampling, mirror), the simpler windowings used
// without a sidecar, and the body box with the crop and un-crop of a work grid.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ai/sidecar.h"
#include "volume/volume_types.h"

namespace ai {

// x fastest, then y, then z.
struct WorkGrid {
    int32_t width = 0, height = 0, depth = 0;
    std::vector<float> values;
    size_t Count() const { return size_t(width) * size_t(height) * size_t(depth); }
};

// How a grid's axes relate to the volume's: grid axis i runs along volume axis transpose[i];
// with mirror, grid x and y run backwards.
struct GridGeometry {
    std::array<int32_t, 3> transpose{0, 1, 2};
    bool mirror = false;
};

struct CropInfo {
    int32_t cropped = 0;
    int32_t fullWidth = 0, fullHeight = 0, fullDepth = 0;
    int32_t x0 = 0, y0 = 0, z0 = 0;
    int32_t width = 0, height = 0, depth = 0;
};

struct PrepareResult {
    bool ok = false;
    std::string message;  // empty with ok = false: the model has no sidecar
    WorkGrid grid;
    GridGeometry geometry;  // mirror set, transpose from the sidecar
};

PrepareResult PrepareNnUnetVolume(const volume::Volume& vol, const std::string& modelPath);
// The same from sidecar text already read.
PrepareResult PrepareNnUnetVolume(const volume::Volume& vol, const NnUnetSidecar& sidecar);

// Corner-aligned trilinear resampling of a grid to new sizes, optionally written mirrored in x, y.
WorkGrid ResampleTrilinear(const WorkGrid& grid, int32_t width, int32_t height, int32_t depth, bool mirror);
// Resampling from one voxel spacing to another; new size per axis max(1, round(s / t * n)).
// Fails (empty grid) when the result would exceed MaxGridVoxels.
std::array<int32_t, 3> SpacingSizes(const std::array<int32_t, 3>& n, const std::array<float, 3>& s,
                                    const std::array<float, 3>& t);
WorkGrid ResampleToSpacing(const WorkGrid& grid, const std::array<float, 3>& spacing,
                           const std::array<float, 3>& target, bool mirror = false);
inline constexpr uint64_t MaxGridVoxels = uint64_t(1) << 31;

// Positive sizes and at least that many voxels: a volume the preparation can read.
bool HasVoxels(const volume::Volume& vol);

// The display window mapped to 256 steps in 0..1.
WorkGrid EightBitWindow(const volume::Volume& vol);

// Clamp to lo..hi, stretch each slice to 0..1, then z-score the whole buffer.
void SliceWindowNormalize(float* buffer, int32_t slices, int32_t height, int32_t width, int32_t lo, int32_t hi);

struct Box {
    int32_t x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;  // inclusive
};
Box NonzeroBox(const volume::Volume& vol);

// Cuts the grid to the body box of the volume mapped onto the grid's axes. False when grid or
// volume is unusable.
bool CropWorkGrid(WorkGrid& grid, const volume::Volume& vol, const GridGeometry& geometry, CropInfo& info);

// A full-size label grid from labels of the cropped size (zero outside the box).
std::vector<uint16_t> UncropLabels(const std::vector<uint16_t>& labels, const CropInfo& info);

}  // namespace ai
