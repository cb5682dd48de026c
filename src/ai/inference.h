#pragma once
// Segmenting the current volume with the loaded model (3D: whole grid or overlapping patches;
// 2D: slice batches or patches) and merging the labels into the mask through the AI dialog's
// class map. Runs on a worker thread; the caller shows the outcome on the window thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/progress_sink.h"

namespace ai {

// How patch inference spreads its runs. Automatic follows the model and the session pool
// (batched for a batch dimension other than 1, parallel with several sessions, else serial).
enum class PatchExecution { Automatic, Serial, Parallel, Batched };

struct InferenceRequest {
    bool patch = false;         // sliding-window patches instead of one whole input
    int32_t applyMode = 0;      // volume::ApplyMode value
    int32_t sliceLow = 0;       // intensity range of the slice normalisation
    int32_t sliceHigh = 0;      //   (the threshold tool's range; empty means the data range)
    PatchExecution execution = PatchExecution::Automatic;
};

struct InferenceMessage {
    std::string text, caption;
    platform::MessageIcon icon = platform::MessageIcon::None;
    bool operator==(const InferenceMessage&) const = default;
};

struct InferenceOutcome {
    bool snapshotTaken = false;  // an undo snapshot was pushed (the mask may have changed)
    bool modified = false;       // labels reached the mask: the document is to be marked modified
    std::optional<InferenceMessage> message;  // the failure to show, if any
    int32_t failedSlices = 0;    // 2D slices skipped after a failed run
    bool ok() const { return !message; }
};

// Why the AI dialog's model cannot be run, or nothing when it can (4D input with H, W >= 2 or
// 5D input with fixed positive D, H, W, and at least one output).
std::optional<InferenceMessage> CheckModelShape();

// Both need the current volume and the AI dialog's model with its sessions loaded; they push one
// undo snapshot, change only the mask, and neither shows nor throws anything.
InferenceOutcome Run3dInference(const InferenceRequest& request, platform::ProgressSink& progress);
InferenceOutcome Run2dInference(const InferenceRequest& request, platform::ProgressSink& progress);
// Picks 3D or 2D by the rank of input 0 after CheckModelShape.
InferenceOutcome RunInference(const InferenceRequest& request, platform::ProgressSink& progress);

// For replays of routine steps: loads the model (creating the runtime environment) into the AI
// dialog's description, sets its class map (classTargets[c] = 1-based mask-group position for
// class c, 0 or missing = not written) and runs it. A failed load gives its message.
// Callers that must keep the dialog's model copy AiDialogModel() before and restore it after.
InferenceOutcome RunModelOnVolume(const std::string& modelPath, const std::vector<int32_t>& classTargets,
                                  const InferenceRequest& request, platform::ProgressSink& progress);

// On the window thread after a run: shows the message (if any) and marks the document modified
// when the mask was written.
void FinishInference(const InferenceOutcome& outcome, platform::WindowHandle owner = nullptr);

// The slice normalisation range: the given one, or the volume's data range when it is empty.
std::pair<int32_t, int32_t> SliceRange(int32_t low, int32_t high, int32_t dataMin, int32_t dataMax);

}  // namespace ai
