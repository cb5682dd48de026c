/*
 * Wraps three VTK filters so that each call builds a fresh pipeline on its input and returns a
 * separate mesh. A null input, an input without polygons, or a setting that asks for nothing
 * returns a deep copy instead.
 */
#include "mesh/mesh_filters.h"

#include <vtkDecimatePro.h>
#include <vtkFillHolesFilter.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkTriangleFilter.h>

#include <algorithm>

namespace mesh {
namespace {

MeshPtr TakeOutput(vtkPolyData* output) {
    auto out = MeshPtr::New();
    // Shallow-copying into a new object lets the result outlive the filter, which is released when
    // its smart pointer goes out of scope.
    out->ShallowCopy(output);
    return out;
}

}  // namespace

MeshPtr CopyMesh(vtkPolyData* mesh) {
    auto out = MeshPtr::New();
    if (mesh) out->DeepCopy(mesh);
    return out;
}

MeshPtr DecimateMesh(vtkPolyData* input, double reduction) {
    if (!input || input->GetNumberOfPolys() == 0) return CopyMesh(input);
    auto decimate = vtkSmartPointer<vtkDecimatePro>::New();
    decimate->SetInputData(input);
    decimate->SetTargetReduction(std::clamp(reduction, 0.0, 0.99));
    decimate->PreserveTopologyOff();
    decimate->SplittingOff();
    decimate->Update();
    return TakeOutput(decimate->GetOutput());
}

double ReductionForTriangleLimit(int64_t current, int64_t limit) {
    // With no triangles the smallest allowed reduction is returned.
    if (current <= 0) return 0.05;
    // Example: current 10000, limit 4000 gives (1−0.4)×1.05 = 0.63; any limit at or above current
    // gives at most 0, clamped to 0.05.
    const double r = (1.0 - double(limit) / double(current)) * 1.05;
    return std::clamp(r, 0.05, 0.99);
}

MeshPtr SmoothMesh(vtkPolyData* input, int iterations) {
    if (!input || input->GetNumberOfPolys() == 0 || iterations <= 0) return CopyMesh(input);
    auto smooth = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
    smooth->SetInputData(input);
    smooth->SetNumberOfIterations(iterations);
    smooth->SetRelaxationFactor(0.35);
    smooth->FeatureEdgeSmoothingOff();
    smooth->BoundarySmoothingOn();
    smooth->Update();
    return TakeOutput(smooth->GetOutput());
}

MeshPtr FillMeshHoles(vtkPolyData* input, double holeSize) {
    // Writing !(holeSize > 0) also rejects NaN.
    if (!input || input->GetNumberOfPolys() == 0 || !(holeSize > 0.0)) return CopyMesh(input);
    auto fill = vtkSmartPointer<vtkFillHolesFilter>::New();
    fill->SetInputData(input);
    fill->SetHoleSize(holeSize);
    auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
    // The triangle filter runs after the fill because fill patches can be polygons of more than
    // three points; vertices and lines are dropped.
    triangles->SetInputConnection(fill->GetOutputPort());
    triangles->PassVertsOff();
    triangles->PassLinesOff();
    triangles->Update();
    return TakeOutput(triangles->GetOutput());
}

}  // namespace mesh
