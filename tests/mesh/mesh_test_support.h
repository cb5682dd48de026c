#pragma once
// Shared pieces of the mesh tests: a fresh mesh store per test and boxes of group voxels.

#include <vtkPolyData.h>

#include <array>
#include <cstdint>

#include "common/state_fixture.h"
#include "mesh/mesh_store.h"
#include "volume/volume_state.h"

namespace mesh_testing {

class MeshFixture : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        mesh::ResetMeshState();
        mesh::ViewHooks() = {};
    }
    void TearDown() override {
        mesh::ResetMeshState();
        mesh::ViewHooks() = {};
        StateFixture::TearDown();
    }
};

// Sets `bits` on every voxel of the inclusive box [x0..x1] x [y0..y1] x [z0..z1].
inline void FillBox(int x0, int y0, int z0, int x1, int y1, int z1, uint8_t bits) {
    volume::Volume& v = volume::CurrentVolume();
    for (int z = z0; z <= z1; ++z)
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) v.editMask[(size_t(z) * v.height + y) * v.width + x] |= bits;
}

inline std::array<double, 6> Bounds(vtkPolyData* mesh) {
    std::array<double, 6> b{};
    mesh->GetBounds(b.data());
    return b;
}

}  // namespace mesh_testing
