#pragma once
// Group meshes as files for other programs: binary STL, OBJ and binary PLY, in the meshes' own
// physical coordinates (millimetres). Files are written beside the target and renamed into place
// only when complete.

#include <cstdint>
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

// The format a file name asks for by its extension (.stl, .obj, .ply in any letter case).
bool MeshFileFormatForPath(const std::string& path, MeshFileFormat& format);

// Writes group `group`'s current mesh (as shown, after simplify, smooth and fill holes) to
// `path` in the format its extension names.
MeshFileResult ExportGroupMeshFile(int32_t group, const std::string& path);

}  // namespace mesh
