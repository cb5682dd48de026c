#pragma once
// Straightforward versions of the mask operations, written the slow, obvious way (one queue step
// per voxel, one test per structuring-element offset) to check the fast ones against.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

struct Grid {
    int w, h, d;
    size_t Index(int x, int y, int z) const { return (size_t(z) * h + y) * w + x; }
    bool Inside(int x, int y, int z) const { return x >= 0 && y >= 0 && z >= 0 && x < w && y < h && z < d; }
    size_t Count() const { return size_t(w) * h * d; }
};

// Breadth-first 26-connected islands of bit t; sizes in discovery order.
std::vector<std::vector<int32_t>> Islands(const std::vector<uint8_t>& mask, Grid g, uint8_t t);
// Closing with a ball (or the disc on slice z when sliceOnly); the erosion counts offsets outside
// the volume as set. Result for the range, 0 elsewhere.
std::vector<uint8_t> Closing(const std::vector<uint8_t>& mask, Grid g, uint8_t t, int r, bool sliceOnly, int z);
// Group plus cavities not reached from the faces through c-connected background.
std::vector<uint8_t> Solidify3d(const std::vector<uint8_t>& mask, Grid g, uint8_t t, int c);
// Slice z: group plus 4-connected holes of at most `limit` pixels (limit < 0: any).
std::vector<uint8_t> SliceFill(const std::vector<uint8_t>& mask, Grid g, uint8_t t, int z, int limit);
std::vector<uint8_t> Smoothing(const std::vector<uint8_t>& mask, Grid g, uint8_t t, int iterations, bool sliceOnly,
                               int z);
// The shared writer over slices z0..z1-1, optionally limited to a disc.
void Write(std::vector<uint8_t>& mask, Grid g, uint8_t t, uint8_t visible, int mode, const std::vector<uint8_t>& r,
           int z0, int z1, int cx, int cy, int discRadius);

}  // namespace reference
