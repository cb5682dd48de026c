/*
 * Holds the state of the image step and mesh step dialogs apart from any widget. An ImageStepDraft
 * starts from defaults or from FromStep. The dialog then changes its fields and calls its cycling
 * and stepping methods, and Build turns it into an ImageStep. The AI model, its class map and the
 * class targets are not kept in the draft. They live in the shared ai::RoutineEditorModel():
 * FromStep overwrites it, the AI methods read and change it, and Build copies from it. The
 * threshold kind is shared with the threshold tool both ways. MeshStepDraft turns a MeshStep into
 * indices and a value text and back.
 */
#include "routine/step_drafts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ai/ai_popup_model.h"
#include "routine/step_description.h"
#include "tools/threshold.h"

namespace routine {

namespace {

// No end pointer is checked. Text without a leading number parses as 0, and "12abc" parses as 12.
int32_t ParseInt(const std::string& text) { return int32_t(std::strtol(text.c_str(), nullptr, 10)); }
float ParseFloat(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

std::string Formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Indexed by thresholdKind (0..2) and islandMode (0..3). SolidifyCycle is the order of the
// solidify button, wrapping from 1000 back to 6.
const char* const ThresholdKindTexts[] = {"between", "higher than", "less than"};
const char* const IslandModeTexts[] = {"island rank <", "island rank >", "voxel <", "voxel >"};
const int32_t SolidifyCycle[] = {6, 18, 26, 1000};

}  // namespace

// A position here is a draft's typeIndex, which the switches in KindButtonText, CycleKindButton
// and Build rely on.
const std::vector<std::string>& ImageStepTypes() {
    static const std::vector<std::string> types = {"Threshold", "Island", "AI", "Closing", "Solidify", "Smoothing"};
    return types;
}

// A position here is the stored applyMode value, in the same order as ModeText in
// step_description.cpp.
const std::vector<std::string>& ApplyModeNames() {
    static const std::vector<std::string> names = {"Outside", "Over", "Replace", "Inside over", "Inside replace"};
    return names;
}

// Clamped so that ThresholdKindTexts[thresholdKind] stays in range whatever the tool holds.
ImageStepDraft::ImageStepDraft() : thresholdKind(std::clamp(tools::ThresholdTool().currentKind, 0, 2)) {}

ImageStepDraft ImageStepDraft::FromStep(const ImageStep& step) {
    ImageStepDraft d;
    const auto& types = ImageStepTypes();
    const auto type = std::find(types.begin(), types.end(), step.type);
    // A type name not in the list falls back to Threshold.
    d.typeIndex = type == types.end() ? 0 : int32_t(type - types.begin());
    d.group = std::max(step.group, 0);
    if (const auto* t = std::get_if<tools::ThresholdParams>(&step.params)) {
        d.applyMode = t->mode;
        d.thresholdKind = std::clamp(t->kind, 0, 2);
        // %g keeps the edit text short: 128.0 gives "128", 0.5 gives "0.5".
        d.lowText = Formatted("%g", t->low);
        d.highText = Formatted("%g", t->high);
    } else if (const auto* island = std::get_if<tools::IslandParams>(&step.params)) {
        d.islandMode = std::clamp(island->mode, 0, 3);
        d.numberText = std::to_string(island->number);
    } else if (const auto* m = std::get_if<tools::ModifyParams>(&step.params)) {
        d.applyMode = m->mode;
        // The one amount fills all three modify fields, each made valid for its own button.
        // Example: amount 18 gives radius 4, solidify 18 and strength 2.
        d.closingRadius = std::clamp(m->amount, 1, 4);
        // Any amount outside 18, 26 and 1000 restarts the solidify button at 6.
        d.solidifyAmount = m->amount == 18 || m->amount == 26 || m->amount == 1000 ? m->amount : 6;
        d.smoothingStrength = std::clamp(m->amount, 0, 2);
    } else if (const auto* aiStep = std::get_if<AiStepParams>(&step.params)) {
        d.applyMode = aiStep->mode;
        d.patch = aiStep->patch;
        ai::ModelDescription& model = ai::RoutineEditorModel();
        // Reset first so nothing of an earlier model stays in the shared description.
        model = {};
        model.modelPath = aiStep->modelPath;
        // Loading happens only for a non-empty path, and only when the AI environment initialises.
        if (!model.modelPath.empty() && ai::InitAiEnvironment()) ai::LoadAiModel(model.modelPath, true);
        // Cleared after the load, so the class map is exactly the step's list, with class number
        // equal to position.
        model.classMap.clear();
        for (size_t c = 0; c < aiStep->classGroups.size(); ++c)
            model.classMap.push_back({int32_t(c), aiStep->classGroups[c]});
    }
    // Done after all branches. Island steps, which set no mode, keep the default 1.
    d.applyMode = std::clamp(d.applyMode, 0, 4);
    return d;
}

std::string ImageStepDraft::KindButtonText() const {
    switch (typeIndex) {
    // The index values stay in range when set through the constructor, FromStep or
    // CycleKindButton. AI (2) has no button text.
    case 0: return ThresholdKindTexts[thresholdKind];
    case 1: return IslandModeTexts[islandMode];
    case 3: return ClosingRadiusText(closingRadius);
    case 4: return SolidifyValueText(solidifyAmount);
    case 5: return SmoothingStrengthText(smoothingStrength);
    default: return "";
    }
}

void ImageStepDraft::CycleKindButton() {
    switch (typeIndex) {
    case 0:
        thresholdKind = (thresholdKind + 1) % 3;
        // Written back so the next new draft starts with this kind.
        tools::ThresholdTool().currentKind = thresholdKind;  // the button shares the tool's kind
        break;
    case 1: islandMode = (islandMode + 1) % 4; break;
    // Cycles 1, 2, 3, 4, 1.
    case 3: closingRadius = closingRadius % 4 + 1; break;
    case 4: {
        const auto at = std::find(std::begin(SolidifyCycle), std::end(SolidifyCycle), solidifyAmount);
        // Example: 26 at position 2 moves to 1000, and 1000 at position 3 wraps to 6. An amount
        // not in the cycle goes to 6.
        const size_t next = at == std::end(SolidifyCycle) ? 0 : size_t(at - std::begin(SolidifyCycle) + 1) % 4;
        solidifyAmount = SolidifyCycle[next];
        break;
    }
    // Cycles 0, 1, 2, 0.
    case 5: smoothingStrength = (smoothingStrength + 1) % 3; break;
    default: break;
    }
}

std::string ImageStepDraft::ModelLabel() const {
    const std::string& path = ai::RoutineEditorModel().modelPath;
    return path.empty() ? "Browse AI model" : "Model: " + ai::ModelFileName(path);
}

bool ImageStepDraft::ShowsModelInfo() const { return !ai::RoutineEditorModel().modelPath.empty(); }

std::string ImageStepDraft::ModelInfo() const {
    const ai::ModelDescription& model = ai::RoutineEditorModel();
    std::string text = "Model: " + model.displayName;
    for (const ai::ModelTensorInfo& t : model.inputs) text += "\nIn: " + t.displayName + " " + ai::ShapeText(t.shape);
    for (const ai::ModelTensorInfo& t : model.outputs) text += "\nOut: " + t.displayName + " " + ai::ShapeText(t.shape);
    return text;
}

bool ImageStepDraft::ShowsPatchBox() const {
    const auto& inputs = ai::RoutineEditorModel().inputs;
    if (inputs.empty()) return false;
    // Only the first input is checked. Example: {1, 1, 64, 64} shows the box, while {1, 1, 0, 64}
    // or a shape of 3 dimensions does not.
    const std::vector<int64_t>& s = inputs.front().shape;
    if (s.size() == 4) return s[2] >= 1 && s[3] >= 1;
    if (s.size() == 5) return s[2] >= 1 && s[3] >= 1 && s[4] >= 1;
    return false;
}

std::string ImageStepDraft::ClassText() const {
    const auto& classMap = ai::RoutineEditorModel().classMap;
    if (classMap.empty()) return "Class: -";
    // Clamped only for reading, so a selection past the end shows the last entry.
    const ai::ClassMapEntry& e = classMap[size_t(std::clamp(selectedClass, 0, int32_t(classMap.size()) - 1))];
    // Target 0 reads "none", matching DescribeAi, which leaves groups of 0 or below out.
    return "Class: " + std::to_string(e.classIndex) + " -> " + (e.targetGroup > 0 ? std::to_string(e.targetGroup) : "none");
}

void ImageStepDraft::StepClass(int32_t by) {
    const int32_t count = int32_t(ai::RoutineEditorModel().classMap.size());
    // With an empty class map the selection goes back to 0.
    selectedClass = count == 0 ? 0 : std::clamp(selectedClass + by, 0, count - 1);
}

void ImageStepDraft::StepTarget(int32_t by, int32_t groupCount) {
    auto& classMap = ai::RoutineEditorModel().classMap;
    // An out-of-range selection leaves the map unchanged.
    if (selectedClass < 0 || size_t(selectedClass) >= classMap.size()) return;
    int32_t& target = classMap[size_t(selectedClass)].targetGroup;
    // 0 stands for no group. Example: target 3, by +1, groupCount 3 stays 3. A negative groupCount
    // pins the target to 0.
    target = std::clamp(target + by, 0, std::max(groupCount, 0));
}

ImageStep ImageStepDraft::Build() const {
    // Params start as std::monostate and stay so for a typeIndex outside 0..5.
    ImageStep step{TypeName(), group, std::monostate{}};
    switch (typeIndex) {
    // Unparseable bounds are stored as 0.
    case 0: step.params = tools::ThresholdParams{thresholdKind, applyMode, ParseFloat(lowText), ParseFloat(highText)}; break;
    case 1: step.params = tools::IslandParams{islandMode, ParseInt(numberText)}; break;
    case 2: {
        const ai::ModelDescription& model = ai::RoutineEditorModel();
        // Patch is kept only while the current model shows the patch box, so a checked box hidden
        // for another model stores false. The class groups are pushed in class-map order, which is
        // the order FromStep reads back.
        AiStepParams params{applyMode, model.modelPath, {}, ShowsPatchBox() && patch};
        for (const ai::ClassMapEntry& e : model.classMap) params.classGroups.push_back(e.targetGroup);
        step.params = params;
        break;
    }
    // Each modify type stores its own field as the amount.
    case 3: step.params = tools::ModifyParams{closingRadius, applyMode}; break;
    case 4: step.params = tools::ModifyParams{solidifyAmount, applyMode}; break;
    case 5: step.params = tools::ModifyParams{smoothingStrength, applyMode}; break;
    default: break;
    }
    return step;
}

MeshStepDraft::MeshStepDraft(const MeshStep& step) : group(std::max(step.group, 0)) {
    // An unknown operation name becomes Simplify.
    operationIndex = step.operation == "Smooth" ? 1 : step.operation == "FillHoles" ? 2 : 0;
    simplifyMode = operationIndex == 0 && step.simplifyMode == 1 ? 1 : 0;
    // Example: max triangles 5000 gives "5000", while a reduction of 50 gives "50.0".
    valueText = Formatted(operationIndex == 0 && simplifyMode == 1 ? "%.0f" : "%.1f", step.value);
}

const std::vector<std::string>& MeshStepDraft::OperationLabels() {
    static const std::vector<std::string> labels = {"Simplify", "Smooth", "Fill Holes"};
    return labels;
}

const std::vector<std::string>& MeshStepDraft::SimplifyModeLabels() {
    static const std::vector<std::string> labels = {"Reduce by %", "Max triangles"};
    return labels;
}

std::string MeshStepDraft::ValueLabel() const {
    if (operationIndex == 1) return "Iterations:";
    if (operationIndex == 2) return "Max hole size:";
    return simplifyMode == 1 ? "Max triangles:" : "Reduce (%):";
}

void MeshStepDraft::Reformat() {
    // Reparses and reformats. Example: "12.7" becomes "13" when switching to max triangles, and
    // non-numeric text becomes "0.0".
    valueText = Formatted(operationIndex == 0 && simplifyMode == 1 ? "%.0f" : "%.1f", ParseFloat(valueText));
}

MeshStep MeshStepDraft::Build() const {
    static const char* const operations[] = {"Simplify", "Smooth", "FillHoles"};
    MeshStep step;
    // Clamped so the array index is valid.
    step.operation = operations[std::clamp(operationIndex, 0, 2)];
    step.group = group;
    step.value = ParseFloat(valueText);
    // The mode is stored only for Simplify and is 0 otherwise.
    step.simplifyMode = operationIndex == 0 ? simplifyMode : 0;
    return step;
}

}  // namespace routine
