#pragma once
// Group meshes as files for other programs: binary STL, OBJ and binary PLY, in the meshes' own
// physical coordinates (millimetres). Files are written beside the target and renamed into place
// only when complete.

#include <string>

#include "mesh/mask_mesher.h"

namespace mesh {

enum class MeshFileFormat { Stl, Obj, Ply };

// "stl", "obj" or "ply" (lower case); false for anything else.
bool ParseMeshFileFormat(const std::string& text, MeshFileFormat& format);

struct MeshFileResult {
    bool ok = false;
    std::string message;  // why it failed; empty on success
};

// Writes the triangles of `mesh` (cells of other sizes are left out). A mesh without triangles
// gives a valid file with none.
MeshFileResult WriteMeshFile(const std::string& path, vtkPolyData* mesh, MeshFileFormat format);

}  // namespace mesh
