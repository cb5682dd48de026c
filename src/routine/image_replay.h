#pragma once
// Replay of a routine's image steps on the current volume, after mapping its groups onto the
// mask groups. AI steps are not run here yet; they are listed as skipped.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/progress_sink.h"
#include "routine/auto_routine.h"

namespace routine {

struct ReplayReport {
    std::vector<std::string> skipped;  // "Image Step 3: AI" for each step not run
    bool meshStepsRun = false;
};

// The routine-group mapping of the last replay (mask-group position or -1 per routine group).
std::vector<int32_t>& RoutineGroupMapping();

// Resolves the routine's groups, then runs every image step in order with its own parameters,
// reporting "Image Step i: type" and the bar. `runMeshSteps`, when given and the routine asks for
// meshes, runs the mesh steps and sets its own final status; without it the mesh steps are
// reported as skipped.
ReplayReport ReplayImageSteps(const AutoRoutine& routine, platform::ProgressSink& progress,
                              const std::function<void(platform::ProgressSink&)>& runMeshSteps = {});

}  // namespace routine
