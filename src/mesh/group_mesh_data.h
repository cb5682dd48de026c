#pragma once
// The stored form of one group mesh, as kept in session files.

#include <cstdint>
#include <vector>

namespace mesh {

struct GroupMeshData {
    std::vector<float> points;     // x, y, z triples
    std::vector<int32_t> indices;  // three point indices per triangle
    bool operator==(const GroupMeshData&) const = default;
};

// One entry per group mesh, in group order.
std::vector<GroupMeshData> ExportGroupMeshes();
// Replaces the group meshes with the given ones (from a session file).
void ImportGroupMeshes(std::vector<GroupMeshData> meshes);

}  // namespace mesh
