#pragma once
// AutoApply: the routine editor's "Apply". One undo snapshot for the whole run, then the replay
// as a background job behind the progress window, then the viewer shows the result.

#include <functional>
#include <string>

#include "platform/progress_sink.h"
#include "routine/routine_replay.h"

namespace routine {

inline constexpr char AutoApplyTitle[] = "Applying Auto Routine...";

// Runs `job` on a worker (behind a progress window titled `title`), then `done` on the window
// thread, and returns after `done`.
using JobRunner =
    std::function<void(const std::string& title, std::function<void(platform::ProgressSink&)> job, std::function<void()> done)>;

// Replays the process-wide routine. The job holds the volume lock while the image steps change
// the mask (the viewer skips its paint meanwhile) and lets go of it before the mesh steps are
// handed to the window thread, which reads the mask for them.
void AutoApply(const JobRunner& run, const ReplayContext& context);

}  // namespace routine
