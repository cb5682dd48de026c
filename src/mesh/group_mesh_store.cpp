// The group meshes in their session-file form: flat float xyz and int32 triangle lists.

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>

#include "mesh/group_mesh_data.h"
#include "mesh/mesh_arrays.h"
#include "mesh/mesh_store.h"
#include "volume/volume_state.h"

namespace mesh {

// Flattens a mesh into float xyz triples and int32 triangle triples. A null mesh gives empty
// lists. Polygons with other than three points are left out, but their points remain in the list.
GroupMeshData MeshArrays(vtkPolyData* mesh) {
    GroupMeshData data;
    if (!mesh) return data;
    const vtkIdType pointCount = mesh->GetNumberOfPoints();
    data.points.reserve(size_t(pointCount) * 3);
    for (vtkIdType i = 0; i < pointCount; ++i) {
        double p[3];
        mesh->GetPoint(i, p);
        // Coordinates narrow from double to float here, so a round trip can change them slightly.
        data.points.insert(data.points.end(), {float(p[0]), float(p[1]), float(p[2])});
    }
    vtkCellArray* polys = mesh->GetPolys();
    if (!polys) return data;
    data.indices.reserve(size_t(polys->GetNumberOfCells()) * 3);
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType c = 0; c < polys->GetNumberOfCells(); ++c) {
        polys->GetCellAtId(c, ids);
        if (ids->GetNumberOfIds() != 3) continue;
        for (vtkIdType k = 0; k < 3; ++k) data.indices.push_back(int32_t(ids->GetId(k)));
    }
    return data;
}

// Rebuilds a mesh from the flat lists. Fewer than three floats or three indices give an empty
// mesh. A trailing partial triple is dropped, so 10 floats give 3 points.
MeshPtr MeshFromArrays(const GroupMeshData& data) {
    auto mesh = MeshPtr::New();
    if (data.points.size() <= 2 || data.indices.size() <= 2) return mesh;
    const size_t pointCount = data.points.size() / 3;
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    points->SetNumberOfPoints(vtkIdType(pointCount));
    for (size_t i = 0; i < pointCount; ++i)
        points->SetPoint(vtkIdType(i), data.points[3 * i], data.points[3 * i + 1], data.points[3 * i + 2]);
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    for (size_t t = 0; t + 2 < data.indices.size(); t += 3) {
        const vtkIdType tri[3] = {data.indices[t], data.indices[t + 1], data.indices[t + 2]};
        bool valid = true;
        // Only triangles that name a point outside the list are skipped; the rest of the mesh is
        // kept.
        for (vtkIdType id : tri) valid = valid && id >= 0 && size_t(id) < pointCount;
        if (valid) polys->InsertNextCell(3, tri);
    }
    mesh->SetPoints(points);
    mesh->SetPolys(polys);
    return mesh;
}

// One entry per group mesh, in group order; a null mesh exports as empty data.
std::vector<GroupMeshData> ExportGroupMeshes() {
    std::vector<GroupMeshData> out;
    for (const MeshPtr& m : Meshes().groupMeshes) out.push_back(MeshArrays(m));
    return out;
}

void ImportGroupMeshes(std::vector<GroupMeshData> meshes) {
    MeshState& s = Meshes();
    // The old meshes are dropped first, so a count mismatch leaves no group meshes at all, and the
    // views are still rebuilt.
    s.groupMeshes.clear();
    s.triangleCounts.clear();
    // Meshes that do not match the groups one to one would be shown on the wrong groups.
    if (meshes.size() != size_t(volume::CurrentVolume().GroupCount())) {
        if (ViewHooks().rebuildActors) ViewHooks().rebuildActors();
        return;
    }
    for (const GroupMeshData& data : meshes) s.groupMeshes.push_back(MeshFromArrays(data));
    // Actors are rebuilt from the new meshes before the triangle labels are updated and the view
    // is redrawn.
    if (ViewHooks().rebuildActors) ViewHooks().rebuildActors();
    UpdateTriangleLabels();
    if (ViewHooks().render) ViewHooks().render();
    SaveMeshCopy();
}

}  // namespace mesh
