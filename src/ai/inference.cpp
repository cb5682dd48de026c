/*
 * Entry points around the 2D and 3D runners: the shape check that decides whether the AI dialog's
 * model can run, the dispatch by input rank, the load-then-run path used for routine replays, and
 * the window-thread finish. RunModelOnVolume ends in RunInference, which runs CheckModelShape
 * before dispatching. The runners therefore see only a 4D or 5D input 0.
 */
#include "ai/inference.h"

#include "ai/ai_model.h"
#include "volume/document.h"

namespace ai {

std::optional<InferenceMessage> CheckModelShape() {
    const ModelDescription& d = AiDialogModel();
    const InferenceMessage unsupported{"Unsupported model (need 4D or 5D input with valid sizes).", "ONNX",
                                       platform::MessageIcon::Warning};
    if (d.inputs.empty() || d.outputs.empty()) return unsupported;
    const std::vector<int64_t>& s = d.inputs[0].shape;
    // Only indices 2 and 3 are checked, so a dynamic (-1) batch or channel axis is accepted for 4D
    // inputs.
    if (s.size() == 4 && s[2] >= 2 && s[3] >= 2) return std::nullopt;
    if (s.size() == 5) {
        // Every spatial axis must be fixed; for example, [1, 1, -1, 128, 128] is refused with the
        // dynamic-axis warning.
        if (s[2] > 0 && s[3] > 0 && s[4] > 0) return std::nullopt;
        return InferenceMessage{
            "3D model spatial size (D,H,W) must be fixed positive values. Dynamic (-1) axes are not supported.", "ONNX",
            platform::MessageIcon::Warning};
    }
    return unsupported;
}

InferenceOutcome RunInference(const InferenceRequest& request, platform::ProgressSink& progress) {
    InferenceOutcome out;
    out.message = CheckModelShape();
    if (out.message) return out;
    // Rank 5 goes to 3D; anything else that passed the check is rank 4 and goes to the 2D path.
    return AiDialogModel().inputs[0].shape.size() == 5 ? Run3dInference(request, progress)
                                                        : Run2dInference(request, progress);
}

InferenceOutcome RunModelOnVolume(const std::string& modelPath, const std::vector<int32_t>& classTargets,
                                  const InferenceRequest& request, platform::ProgressSink& progress) {
    InferenceOutcome out;
    if (!InitAiEnvironment()) {
        out.message = InferenceMessage{"Failed to initialize ONNX Runtime.", "Error", platform::MessageIcon::Error};
        return out;
    }
    const LoadResult loaded = TryLoadAiModel(modelPath, false, HardwareThreads());
    if (!loaded.ok) {
        out.message = InferenceMessage{loaded.message.empty() ? "Failed to load ONNX model." : loaded.message,
                                       "ONNX error", platform::MessageIcon::Error};
        return out;
    }
    // The load rebuilds the dialog's description, so the class map is set only afterwards. A class
    // index beyond classTargets, or a negative target, gives 0 (not written); for example,
    // classTargets {0, 2} maps class 1 to group 2 and class 3 to 0.
    for (ClassMapEntry& entry : AiDialogModel().classMap) {
        const size_t c = size_t(entry.classIndex);
        entry.targetGroup = c < classTargets.size() ? std::max(classTargets[c], 0) : 0;
    }
    return RunInference(request, progress);
}

void FinishInference(const InferenceOutcome& outcome, platform::WindowHandle owner) {
    // The document is marked before the message is shown, so a run that failed after merging some
    // slices still marks it.
    if (outcome.modified) volume::MarkModified();
    if (outcome.message) platform::ShowMessage(owner, outcome.message->text, outcome.message->caption, outcome.message->icon);
}

}  // namespace ai
