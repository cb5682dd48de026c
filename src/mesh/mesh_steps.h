#pragma once
// The auto routine's mesh steps, run after its image steps (in the window thread when the
// application runs them, directly in batch runs without a window).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/progress_sink.h"

namespace mesh {

struct MeshStepRequest {
    std::string operation;      // "Simplify", "Smooth", "FillHoles"; others do nothing
    int32_t group = -1;         // routine group (index into the group map)
    float value = 0.0f;         // percent, max triangles, iterations or hole size
    int32_t simplifyMode = 0;   // 0 reduce by percent, 1 max triangles
};

// Regenerates every group mesh from the mask, then runs the steps in order on the mask groups
// that `groupMap` gives for their routine groups (steps whose group maps nowhere are skipped),
// and saves the mesh copy. `progress` may be null. With the viewer's hooks installed the viewer
// is opened hidden first and shown at the end.
void RunMeshSteps(const std::vector<MeshStepRequest>& steps, const std::vector<int32_t>& groupMap,
                  platform::ProgressSink* progress);

}  // namespace mesh
