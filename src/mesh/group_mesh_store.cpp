// Keeps the group meshes of the working state, so that a loaded session's meshes are saved again
// unchanged. The mesh pipeline builds on this store.

#include "mesh/group_mesh_data.h"

namespace mesh {
namespace {
std::vector<GroupMeshData>& Store() {
    static std::vector<GroupMeshData> meshes;
    return meshes;
}
}  // namespace

std::vector<GroupMeshData> ExportGroupMeshes() { return Store(); }

void ImportGroupMeshes(std::vector<GroupMeshData> meshes) { Store() = std::move(meshes); }

}  // namespace mesh
