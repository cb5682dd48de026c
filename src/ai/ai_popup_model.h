#pragma once
// What the AI dialog does, without its window: the model information text, the class-to-group
// mapping commands and the checks before a run. The window shows the labels and forwards clicks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_model.h"
#include "ai/inference.h"

namespace ai {

// "[1, 1, 128, 128, 128]"; dynamic axes show as -1.
std::string ShapeText(const std::vector<int64_t>& shape);
// "File: ...", "Model: ...", "[Input] name shape", "[Output] name shape", each line ended by '\n'.
std::string ModelInfoText(const ModelDescription& d);

// Kept between openings of the dialog.
struct AiPopupSettings {
    int32_t selectedClass = -1;  // -1: none
    bool patchApply = false;
};
AiPopupSettings& AiPopup();

// The dialog's commands on the AI dialog's class map, the mask groups and AiPopup().
class AiPopupModel {
public:
    // On opening and on the refresh request: a selection outside a non-empty map moves into it.
    void Refresh();
    std::string InfoText() const { return ModelInfoText(AiDialogModel()); }
    // The selected class index, or "-".
    std::string ClassLabel() const;
    // The selected class's group name, "" for no group, or "(no mapping)".
    std::string GroupLabel() const;

    void PreviousClass();
    void NextClass();
    void PreviousGroup();
    void NextGroup();
    void SetPatchApply(bool on) { AiPopup().patchApply = on; }

    enum class ApplyCheck { NoModel, Refused, Run };
    // Whether "Apply" may run the model; `warning` gets the box to show when it is refused.
    ApplyCheck CheckApply(std::optional<InferenceMessage>& warning) const;
    // The run "Apply" starts: the patch choice, the viewer's apply mode and the slice range.
    InferenceRequest Request(bool patchChecked, int32_t sliceLow, int32_t sliceHigh) const;

private:
    ClassMapEntry* Selected() const;
};

}  // namespace ai
