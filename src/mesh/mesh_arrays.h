#pragma once
// A mesh as flat arrays (the session file's and the mesh files' form) and back.

#include "mesh/group_mesh_data.h"
#include "mesh/mask_mesher.h"

namespace mesh {

// Every point as float x, y, z in id order, and the three ids of every 3-point cell in cell
// order (cells of other sizes are left out).
GroupMeshData MeshArrays(vtkPolyData* mesh);
// Whole triples only; a triangle naming a missing point is dropped rather than kept broken. Fewer
// than 3 floats or 3 indices give an empty mesh.
MeshPtr MeshFromArrays(const GroupMeshData& data);

}  // namespace mesh
