/*
 * Replays image steps on the current volume. Routine groups are first resolved to mask-group
 * positions and kept in the shared mapping. Each step is then dispatched to the tools by its
 * parameter alternative. At the end the replay either finishes the bar or hands the sink to the
 * mesh-step callback.
 */
#include "routine/image_replay.h"

#include "tools/islands.h"
#include "tools/modify.h"
#include "tools/threshold.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace routine {

std::vector<int32_t>& RoutineGroupMapping() {
    static std::vector<int32_t> mapping;
    return mapping;
}

ReplayReport ReplayImageSteps(const AutoRoutine& routine, platform::ProgressSink& progress,
                              const std::function<void(platform::ProgressSink&)>& runMeshSteps) {
    ReplayReport report;
    progress.SetStatus("Setting up mask groups...");
    progress.SetBar(0);
    std::vector<int32_t>& mapping = RoutineGroupMapping();
    mapping = volume::ResolveRoutineGroups(routine.groups);
    volume::MarkModified();

    const size_t count = routine.imageSteps.size();
    for (size_t i = 0; i < count; ++i) {
        const ImageStep& step = routine.imageSteps[i];
        const std::string label = "Image Step " + std::to_string(i + 1) + ": " + step.type;
        progress.SetStatus(label);
        // The loop fills 5 to 45; for example, with 4 steps the bar reads 5, 15, 25, 35.
        progress.SetBar(5 + int(40 * i / count));
        // A negative or unmapped routine group gives -1.
        const int32_t g = step.group >= 0 && size_t(step.group) < mapping.size() ? mapping[size_t(step.group)] : -1;
        // A step whose parameters do not suit its type is skipped without being reported.
        if (!StepParamsMatchType(step)) continue;
        if (const auto* t = std::get_if<tools::ThresholdParams>(&step.params)) {
            if (g >= 0) tools::ApplyThreshold(g, *t, true);
        } else if (const auto* island = std::get_if<tools::IslandParams>(&step.params)) {
            const volume::Volume& vol = volume::CurrentVolume();
            // Islands also need the mask group to exist and to be visible.
            if (vol.ValidGroup(g) && vol.groups[size_t(g)].visible) tools::ApplyIslands(g, *island);
        } else if (std::get_if<AiStepParams>(&step.params)) {
            report.skipped.push_back(label);
        } else if (const auto* m = std::get_if<tools::ModifyParams>(&step.params)) {
            if (g < 0) continue;
            if (step.type == "Closing") tools::Closing(g, *m, true);
            else if (step.type == "Solidify") tools::Solidify(g, *m, true);
            else tools::Smoothing(g, *m, true);
        }
    }

    if (!routine.convertToMesh) {
        progress.SetStatus("Tasks done");
    } else if (!runMeshSteps) {
        progress.SetStatus("Mesh step skipped (no image window)");
    } else {
        // The early return leaves the final status and bar to the callback.
        runMeshSteps(progress);
        report.meshStepsRun = true;
        return report;
    }
    progress.SetBar(100);
    return report;
}

}  // namespace routine
