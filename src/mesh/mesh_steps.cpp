/*
 * Replays a recorded list of mesh operations. It first regenerates all group meshes, then applies
 * each step through the mesh store functions, which push their own undo entries, refresh the
 * labels and save the copy. The progress bar is at 50 during generation, climbs from 60 towards
 * 100 across the steps and reaches 100 at the end.
 */
#include "mesh/mesh_steps.h"

#include "mesh/mesh_store.h"
#include "platform/message_box.h"

namespace mesh {

void RunMeshSteps(const std::vector<MeshStepRequest>& steps, const std::vector<int32_t>& groupMap,
                  platform::ProgressSink* progress) {
    platform::NullProgressSink none;
    // A local null sink lets the rest of the function report progress without checking for null.
    platform::ProgressSink& sink = progress ? *progress : none;
    sink.SetBar(50);
    sink.SetStatus("Generating mesh...");
    if (ViewHooks().openViewer) ViewHooks().openViewer(false);
    GenerateGroupMeshes();
    const size_t n = steps.size();
    for (size_t k = 1; k <= n; ++k) {
        const MeshStepRequest& step = steps[k - 1];
        sink.SetStatus("Mesh Step " + std::to_string(k) + ": " + step.operation);
        // For step k of n the bar shows 60 + (k−1)·40/n; with 4 steps that is 60, 70, 80, 90.
        sink.SetBar(60 + int((k - 1) * 40.0 / double(n)));
        // An unmapped step still shows its status line before it is skipped.
        if (step.group < 0 || size_t(step.group) >= groupMap.size() || groupMap[size_t(step.group)] < 0) continue;
        const int32_t group = groupMap[size_t(step.group)];
        if (step.operation == "Simplify") {
            if (step.simplifyMode == 1) {
                // Only max-triangle mode checks the mesh range here and warns; percent mode relies
                // on SimplifyGroupByPercent returning false.
                if (size_t(group) < Meshes().groupMeshes.size())
                    SimplifyGroupToTriangles(group, int32_t(step.value));
                else
                    platform::ShowMessage(ViewHooks().owner, "Invalid mesh group for Simplify step.", "AutoRoutine",
                                          platform::MessageIcon::Warning);
            } else {
                // value is a percent, so 30 becomes a reduction of 0.3.
                SimplifyGroupByPercent(group, step.value * 0.01);
            }
        } else if (step.operation == "Smooth") {
            SmoothGroupMesh(group, int32_t(step.value), false);  // no box: a replay must not wait for a click
        } else if (step.operation == "FillHoles") {
            FillGroupMeshHoles(group, step.value);
        }
    }
    sink.SetBar(100);
    sink.SetStatus("Tasks done");
    // Saving again here also covers a run with no steps, where only the regenerated meshes exist.
    SaveMeshCopy();
    if (ViewHooks().openViewer) ViewHooks().openViewer(true);
}

}  // namespace mesh
