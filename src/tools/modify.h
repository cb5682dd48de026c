#pragma once
// Modify operations on one mask group: closing, solidify (hole filling) and smoothing. Each
// computes a 0/1 result over its slice range and writes it with the apply mode.

#include <cstdint>
#include <vector>

namespace tools {

struct ModifyParams {
    int32_t amount = 0;  // closing radius, solidify connectivity or hole limit, smoothing strength
    int32_t mode = 0;    // ApplyMode value
    bool sliceOnly = false;
    int32_t centerX = -1, centerY = -1;  // -1: the slice centre
    int32_t discRadius = 0;              // 0: no disc
    bool operator==(const ModifyParams&) const = default;
};

inline constexpr int32_t SolidifyEveryHole = 1000;  // "C"

// Slices z0..z1-1 an operation works on: the current slice with sliceOnly, else every slice.
struct SliceRange {
    int32_t z0 = 0, z1 = 0;
};
SliceRange ModifySliceRange(const ModifyParams& p);

// Writes a 0/1 result (one byte per voxel of the volume) into group `group` under p.mode,
// limited to slices z0..z1-1 and, with p.discRadius >= 1, to the disc on them.
void WriteModifyResult(int32_t group, const ModifyParams& p, const std::vector<uint8_t>& result, int32_t z0,
                       int32_t z1);
// The same with a result that starts at slice z0 (slices z0..z1-1 only).
void WriteModifySlices(int32_t group, const ModifyParams& p, const uint8_t* resultFromZ0, int32_t z0, int32_t z1);

// Radius used by Closing: 1..4; above 4 wraps to (amount mod 4) + 1, below 1 is 1.
int32_t ClosingRadius(int32_t amount);
// 3D connectivity used by Solidify: 18 for 1 or 18, 6 for 0 or 6, else 26.
int32_t SolidifyConnectivity(int32_t amount);
// The entry of the slice hole table {5, 10, 20, 30, 40, 50} nearest to v (ties: the smaller).
int32_t NearestHoleTableValue(int32_t v);
// Largest hole SliceFill fills; -1 means no limit.
int32_t SliceFillHoleLimit(int32_t amount);
// 1, 2 or 3 iterations for Light, Medium, Strong (amount mod 3).
int32_t SmoothingIterations(int32_t amount);

// Group positions outside the group list: no effect and no undo snapshot.
void Closing(int32_t group, const ModifyParams& p, bool pushUndo);
void Solidify(int32_t group, const ModifyParams& p, bool pushUndo);
void Smoothing(int32_t group, const ModifyParams& p, bool pushUndo);
// 2D hole filling (4-connected) of slice z, written to that slice.
void SliceFill(int32_t group, const ModifyParams& p, int32_t z);

}  // namespace tools
