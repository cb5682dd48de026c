/*
 * Replays a routine against the current volume. ReplayRoutine first maps the routine's groups to
 * volume groups and keeps that mapping in RoutineGroupMapping(). It then applies each image step
 * to its mapped group and, when meshing is on, hands the mesh steps to a caller-supplied runner on
 * the image window's thread. AI steps load the step's model into the AI dialog's shared model
 * state, run 2D or 3D inference according to the model's input shape, and restore the dialog's
 * model description afterwards.
 */
#include "routine/routine_replay.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "ai/ai_model.h"
#include "ai/inference.h"
#include "mesh/mesh_steps.h"
#include "tools/islands.h"
#include "tools/modify.h"
#include "tools/threshold.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace routine {

namespace {

constexpr char Caption[] = "AutoRoutine";

void Warn(platform::WindowHandle owner, const std::string& text) {
    platform::ShowMessage(owner, text, Caption, platform::MessageIcon::Warning);
}

bool ModelFileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec) && !ec;
}

// Input 0 of the freshly loaded model decides: 4D with H, W >= 2 runs slice-wise, 5D with
// D, H, W >= 1 as a volume; 0 otherwise.
int InferenceRank() {
    const auto& inputs = ai::AiDialogModel().inputs;
    if (inputs.empty()) return 0;
    const std::vector<int64_t>& s = inputs.front().shape;
    // Dimensions 0 and 1 are not checked. Example: shape {1,1,256,256} gives 2 and
    // {1,1,64,128,128} gives 3. A -1 in any checked dimension gives 0.
    if (s.size() == 4 && s[2] >= 2 && s[3] >= 2) return 2;
    if (s.size() == 5 && s[2] >= 1 && s[3] >= 1 && s[4] >= 1) return 3;
    return 0;
}

void RunLoadedModel(const AiStepParams& step, const std::vector<int32_t>& mapping, platform::ProgressSink& progress,
                    platform::WindowHandle owner) {
    std::vector<ai::ClassMapEntry>& classMap = ai::AiDialogModel().classMap;
    classMap.clear();
    for (size_t c = 0; c < step.classGroups.size(); ++c) {
        const int32_t v = step.classGroups[c];
        // classGroups holds 1-based routine-group numbers, where 0 or an out-of-range value means
        // unmapped. Example: classGroups {0, 2} with mapping {4, 1} gives class 0 → 0 and class 1
        // → mapping[1]+1 = 2.
        const bool mapped = v > 0 && size_t(v - 1) < mapping.size() && mapping[size_t(v - 1)] >= 0;
        classMap.push_back({int32_t(c), mapped ? mapping[size_t(v - 1)] + 1 : 0});
    }

    // The viewer's apply mode is the step's while it runs, and the user's again afterwards
    // (also when the inference throws).
    struct ApplyModeScope {
        int32_t saved = volume::Viewer().applyMode;
        ~ApplyModeScope() { volume::Viewer().applyMode = saved; }
    } modeScope;
    volume::Viewer().applyMode = step.mode;

    const int rank = InferenceRank();
    if (rank == 0) {
        Warn(owner, "Unsupported AI model (need 4D or 5D input with fixed positive D,H,W).");
        return;
    }
    const tools::ThresholdToolState& threshold = tools::ThresholdTool();
    // The threshold tool's current low and high values go into the request together with the
    // step's own settings.
    const ai::InferenceRequest request{step.patch, step.mode, threshold.low, threshold.high};
    const ai::InferenceOutcome outcome =
        rank == 2 ? ai::Run2dInference(request, progress) : ai::Run3dInference(request, progress);
    if (outcome.modified) volume::MarkModified();
    if (outcome.message)
        platform::ShowMessage(owner, outcome.message->text, outcome.message->caption, outcome.message->icon);
}

}  // namespace

std::vector<int32_t>& RoutineGroupMapping() {
    static std::vector<int32_t> mapping;
    return mapping;
}

void RunAiStep(const AiStepParams& step, const std::vector<int32_t>& mapping, platform::ProgressSink& progress,
               platform::WindowHandle owner) {
    if (!ModelFileExists(step.modelPath)) {
        Warn(owner, "AI model file not found or path is empty:\r\n" + step.modelPath);
        return;
    }
    // The AI dialog keeps showing its own model: its description comes back after the step,
    // while the sessions stay those of the step's model until the dialog runs again.
    const ai::ModelDescription saved = ai::AiDialogModel();
    try {
        if (!ai::InitAiEnvironment()) Warn(owner, "Failed to initialize ONNX Runtime.");
        else if (ai::LoadAiModel(step.modelPath, false)) RunLoadedModel(step, mapping, progress, owner);
    } catch (const std::exception& e) {
        platform::ShowMessage(owner, e.what(), "Auto AI step", platform::MessageIcon::Error);
    } catch (...) {
        platform::ShowMessage(owner, "Unexpected error during AI inference.", Caption, platform::MessageIcon::Error);
    }
    ai::AiDialogModel() = saved;
}

void ReplayRoutine(const AutoRoutine& routine, platform::ProgressSink& progress, const ReplayContext& context) {
    progress.SetStatus("Setting up mask groups...");
    progress.SetBar(0);
    std::vector<int32_t>& mapping = RoutineGroupMapping();
    // Each routine group index maps to a volume group index. A negative entry means no volume
    // group, and the steps below skip it.
    mapping = volume::ResolveRoutineGroups(routine.groups);
    volume::MarkModified();

    const size_t count = routine.imageSteps.size();
    for (size_t i = 0; i < count; ++i) {
        const ImageStep& step = routine.imageSteps[i];
        progress.SetStatus("Image Step " + std::to_string(i + 1) + ": " + step.type);
        // Image steps fill the bar from 5 to 45. Example: with 4 steps, step index 2 shows 5 +
        // 80/4 = 25. With no steps the loop never runs, so there is no division by zero.
        progress.SetBar(5 + int(40 * i / count));
        const int32_t g = step.group >= 0 && size_t(step.group) < mapping.size() ? mapping[size_t(step.group)] : -1;
        // A step whose parameters do not match its type is skipped entirely.
        if (!StepParamsMatchType(step)) continue;
        if (const auto* t = std::get_if<tools::ThresholdParams>(&step.params)) {
            if (g >= 0) tools::ApplyThreshold(g, *t, true);
        } else if (const auto* island = std::get_if<tools::IslandParams>(&step.params)) {
            const volume::Volume& vol = volume::CurrentVolume();
            // Islands run only on a valid group that is currently visible, unlike the threshold
            // step, which needs only g >= 0.
            if (vol.ValidGroup(g) && vol.groups[size_t(g)].visible) tools::ApplyIslands(g, *island);
        } else if (const auto* aiStep = std::get_if<AiStepParams>(&step.params)) {
            // AI steps ignore the step's own group. Their class groups are mapped through the
            // whole mapping instead.
            RunAiStep(*aiStep, mapping, progress, context.owner);
        } else if (const auto* m = std::get_if<tools::ModifyParams>(&step.params)) {
            if (g < 0) continue;
            // Any ModifyParams type other than "Closing" or "Solidify" runs as smoothing.
            if (step.type == "Closing") tools::Closing(g, *m, true);
            else if (step.type == "Solidify") tools::Solidify(g, *m, true);
            else tools::Smoothing(g, *m, true);
        }
    }

    if (!routine.convertToMesh) {
        progress.SetStatus("Tasks done");
        progress.SetBar(100);
        return;
    }
    std::vector<mesh::MeshStepRequest> requests;
    for (const MeshStep& s : routine.meshSteps) requests.push_back({s.operation, s.group, s.value, s.simplifyMode});
    const auto runMeshSteps = [&] { mesh::RunMeshSteps(requests, mapping, &progress); };
    // A missing thread runner, or one that returns false, skips meshing. When meshing does run,
    // RunMeshSteps receives the progress sink and this function sets no final status.
    if (!context.onImageWindowThread || !context.onImageWindowThread(runMeshSteps)) {
        progress.SetStatus("Mesh step skipped (no image window)");
        progress.SetBar(100);
    }
}

}  // namespace routine
