#pragma once
// The per-mesh VTK filters behind simplify, smooth and fill holes, each returning a new mesh and
// leaving its input alone. Shared by the mesh store and the command line.

#include <cstdint>

#include "mesh/mask_mesher.h"

namespace mesh {

// A deep copy (an empty mesh for null).
MeshPtr CopyMesh(vtkPolyData* mesh);

// vtkDecimatePro with the given target reduction (clamped to 0..0.99), topology preservation
// and splitting off. A mesh without polygons comes back as a copy.
MeshPtr DecimateMesh(vtkPolyData* input, double reduction);

// The reduction that brings `current` triangles down to about `limit`: 5% more than the exact
// fraction, clamped to 0.05..0.99.
double ReductionForTriangleLimit(int64_t current, int64_t limit);

// vtkSmoothPolyDataFilter: relaxation 0.35, feature-edge smoothing off, boundary smoothing on.
MeshPtr SmoothMesh(vtkPolyData* input, int iterations);

// vtkFillHolesFilter closing holes up to `holeSize`; the patches are split into triangles, so
// every cell of the result is a triangle (as the session file and the exports store them).
MeshPtr FillMeshHoles(vtkPolyData* input, double holeSize);

// Bounds of simplify, smooth and fill holes as the tool window and the command line offer them.
inline constexpr int MinSimplifyPercent = 1, MaxSimplifyPercent = 99;
inline constexpr int MinSmoothIterations = 1, MaxSmoothIterations = 100;

}  // namespace mesh
