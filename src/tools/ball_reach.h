#pragma once
// Which voxels have a "source" voxel within Euclidean distance r (a ball, or a disc in 2D).
// Dilation by a ball is reach of the set; erosion is the complement of the reach of its
// complement. Computed as a squared distance transform capped just above r^2, one axis at a time,
// so the cost per voxel is a few byte operations instead of one per ball offset.

#include <cstdint>

namespace tools {

struct ReachSource {
    const uint8_t* bytes;  // one byte per voxel
    uint8_t bit;           // a voxel is a source when (byte & bit) != 0 equals whenSet
    bool whenSet;
    bool outsideIsSource;  // every position outside the volume counts as a source
};

// out[i] = 1 when a source lies within distance r of voxel i, else 0 (with invert, the opposite).
// ball: offsets in all three axes; otherwise the disc in each slice. r must be 1..15.
void BallReach(const ReachSource& source, int32_t width, int32_t height, int32_t depth, int32_t r, bool ball,
               bool invert, uint8_t* out);

}  // namespace tools
