#pragma once
// The image step and mesh step dialogs of the routine editor, without any window: the values
// their controls hold, the texts the controls show, and the step they build.

#include <cstdint>
#include <string>
#include <vector>

#include "ai/ai_model.h"
#include "routine/auto_routine.h"

namespace routine {

// "Threshold", "Island", "AI", "Closing", "Solidify", "Smoothing" (dialog order).
const std::vector<std::string>& ImageStepTypes();
// "Outside", "Over", "Replace", "Inside over", "Inside replace".
const std::vector<std::string>& ApplyModeNames();

class ImageStepDraft {
public:
    // A new step: threshold kind from the threshold tool, edit texts "0", "255" and "5".
    ImageStepDraft();
    // Editing `step`. For an AI step the routine editor's model becomes the step's (loaded when
    // the path is not empty) and its class map the step's class list.
    static ImageStepDraft FromStep(const ImageStep& step);

    int32_t typeIndex = 0;
    int32_t group = 0;
    int32_t applyMode = 1;
    int32_t thresholdKind = 0;
    std::string lowText = "0", highText = "255";
    int32_t islandMode = 0;
    std::string numberText = "5";
    int32_t closingRadius = 1;      // 1..4
    int32_t solidifyAmount = 6;     // 6, 18, 26 or 1000
    int32_t smoothingStrength = 0;  // 0..2
    int32_t selectedClass = 0;      // AI: position in the routine editor's class map
    bool patch = false;

    const std::string& TypeName() const { return ImageStepTypes()[size_t(typeIndex)]; }

    // The cycling buttons: their text, and a click moving them on.
    std::string KindButtonText() const;
    void CycleKindButton();

    // AI controls, from the routine editor's model description.
    std::string ModelLabel() const;  // "Browse AI model" or "Model: <file name>"
    bool ShowsModelInfo() const;     // while the step has a model path
    std::string ModelInfo() const;   // "Model: <name>", then "In: ..." and "Out: ..." lines
    bool ShowsPatchBox() const;      // the model has a usable input shape
    std::string ClassText() const;   // "Class: c -> group" of the selected class map entry
    void StepClass(int32_t by);      // "-" / "+" of the class
    void StepTarget(int32_t by, int32_t groupCount);  // "-" / "+" of its target, 0..groupCount

    // The step the dialog's "Add" / "Update" stores.
    ImageStep Build() const;
};

class MeshStepDraft {
public:
    explicit MeshStepDraft(const MeshStep& step);

    int32_t group = 0;
    int32_t operationIndex = 0;  // 0 "Simplify", 1 "Smooth", 2 "Fill Holes"
    int32_t simplifyMode = 0;    // 0 "Reduce by %", 1 "Max triangles"
    std::string valueText;

    static const std::vector<std::string>& OperationLabels();  // as the drop-down shows them
    static const std::vector<std::string>& SimplifyModeLabels();
    bool ShowsSimplifyMode() const { return operationIndex == 0; }
    // "Reduce (%):", "Max triangles:", "Iterations:" or "Max hole size:".
    std::string ValueLabel() const;
    // The value text after a change of operation or mode ("%.0f" for max triangles, else "%.1f").
    void Reformat();

    MeshStep Build() const;
};

}  // namespace routine
