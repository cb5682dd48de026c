#pragma once
// Surfaces of mask groups: exactly what vtkMarchingCubes at 127 gives over the group's voxels as
// 0/255 with a border of empty voxels around the volume (so every surface is closed at the
// volume's faces): the same points, normals and triangles in the same order. Coordinates are
// physical (index times spacing, voxel (0,0,0) at the origin). Needs no window.

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cstdint>
#include <vector>

namespace mesh {

using MeshPtr = vtkSmartPointer<vtkPolyData>;

// A read-only view of a group mask (one byte per voxel, bit g = group g).
struct MaskGrid {
    const uint8_t* mask = nullptr;
    int32_t width = 0, height = 0, depth = 0;
    double spacing[3] = {1.0, 1.0, 1.0};
    size_t VoxelCount() const { return size_t(width) * size_t(height) * size_t(depth); }
};

// Inclusive voxel bounds of one group; empty when the group has no voxel.
struct VoxelBox {
    int32_t x0 = 0, y0 = 0, z0 = 0, x1 = -1, y1 = -1, z1 = -1;
    bool Empty() const { return x1 < x0; }
};

// Bounds of all eight group bits in one pass over the mask.
std::array<VoxelBox, 8> GroupBoxes(const MaskGrid& grid);

// The surface of group `bit`. Only the cells around the group's bounds are visited. Large groups
// are split into slabs of cell layers meshed on several threads and joined at their shared planes;
// the result is the same for any split and thread count. An empty group gives a mesh without
// polygons.
MeshPtr MeshMaskGroup(const MaskGrid& grid, int bit, const VoxelBox& box);
MeshPtr MeshMaskGroup(const MaskGrid& grid, int bit);
// The same with an explicit number of slabs (1: one pass on the calling thread).
MeshPtr MeshMaskGroup(const MaskGrid& grid, int bit, const VoxelBox& box, int slabs);

// The surfaces of groups 0..groupCount-1.
std::vector<MeshPtr> MeshMaskGroups(const MaskGrid& grid, int groupCount);

}  // namespace mesh
