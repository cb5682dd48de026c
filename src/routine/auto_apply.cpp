/*
 * Starts the routine replay as a job. The undo snapshot is pushed and the routine is copied on the
 * calling thread. The job then replays under the volume lock, and the done step marks the document
 * modified and repaints the viewer.
 */
#include "routine/auto_apply.h"

#include <mutex>

#include "routine/auto_routine.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace routine {

void AutoApply(const JobRunner& run, const ReplayContext& context) {
    volume::PushUndoSnapshot();
    const AutoRoutine routine = CurrentRoutine();  // the editor stays usable while the job runs
    run(
        AutoApplyTitle,
        [routine, context](platform::ProgressSink& progress) {
            std::unique_lock lock(volume::VolumeChangeMutex());
            ReplayContext unlocked = context;
            if (context.onImageWindowThread)
                unlocked.onImageWindowThread = [&lock, &context](const std::function<void()>& work) {
                    lock.unlock();
                    return context.onImageWindowThread(work);
                };
            ReplayRoutine(routine, progress, unlocked);
        },
        [] {
            volume::MarkModified();  // on the window thread: the title follows
            volume::RepaintViewer();
        });
}

}  // namespace routine
