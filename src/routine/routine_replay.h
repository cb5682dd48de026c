#pragma once
// Replay of the routine on the current volume: its groups are mapped onto the mask groups, the
// image steps (threshold, islands, AI, closing, solidify, smoothing) run in order, then the mesh
// steps on the image window's thread. Runs on a worker thread behind the progress window, or
// directly on the command line.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/progress_sink.h"
#include "routine/auto_routine.h"

namespace routine {

// The routine-group mapping of the last replay (mask-group position or -1 per routine group).
std::vector<int32_t>& RoutineGroupMapping();

struct ReplayContext {
    // Owner of the message boxes (the image window); may be null.
    platform::WindowHandle owner = nullptr;
    // Runs `work` on the image window's thread and returns when it is done; false (without
    // running it) when there is no image window. Unset: the mesh steps are skipped.
    std::function<bool(const std::function<void()>& work)> onImageWindowThread;
};

// Runs the whole routine. Every problem of a step is shown as a message and the replay goes on
// with the next step; nothing is thrown.
void ReplayRoutine(const AutoRoutine& routine, platform::ProgressSink& progress, const ReplayContext& context = {});

// The AI step alone, with the routine-group mapping at hand (see ReplayRoutine).
void RunAiStep(const AiStepParams& step, const std::vector<int32_t>& mapping, platform::ProgressSink& progress,
               platform::WindowHandle owner);

}  // namespace routine
