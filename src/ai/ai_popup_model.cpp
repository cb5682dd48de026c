/*
 * Implements the AI dialog's commands over process-wide state: the selection and patch choice live
 * in the static AiPopup() settings, the class map in AiDialogModel(), and the group names in the
 * current volume. Selected() is the shared guard: it turns the stored index into a pointer into
 * the class map only while the index lies inside the map. Every command that goes through it does
 * nothing when the selection is -1 or stale. Refresh() moves a stale selection back into range
 * after the class map changes.
 */
#include "ai/ai_popup_model.h"

#include "volume/volume_state.h"

namespace ai {

std::string ShapeText(const std::vector<int64_t>& shape) {
    std::string s = "[";
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i) s += ", ";
        // Any negative dimension prints as -1, so {1, -5, 64} gives "[1, -1, 64]".
        s += std::to_string(shape[i] < 0 ? -1 : shape[i]);
    }
    return s + "]";
}

std::string ModelInfoText(const ModelDescription& d) {
    // A description without a model path shows "-" as its file.
    const std::string file = d.modelPath.empty() ? "-" : ModelFileName(d.modelPath);
    std::string text = "File: " + file + "\nModel: " + d.displayName + "\n";
    for (const ModelTensorInfo& t : d.inputs) text += "[Input] " + t.displayName + " " + ShapeText(t.shape) + "\n";
    for (const ModelTensorInfo& t : d.outputs) text += "[Output] " + t.displayName + " " + ShapeText(t.shape) + "\n";
    return text;
}

AiPopupSettings& AiPopup() {
    static AiPopupSettings settings;
    return settings;
}

ClassMapEntry* AiPopupModel::Selected() const {
    std::vector<ClassMapEntry>& map = AiDialogModel().classMap;
    const int32_t s = AiPopup().selectedClass;
    // The pointer points into the class map vector, so it stays valid only until that map is
    // resized or replaced.
    return s >= 0 && size_t(s) < map.size() ? &map[size_t(s)] : nullptr;
}

void AiPopupModel::Refresh() {
    const int32_t count = int32_t(AiDialogModel().classMap.size());
    int32_t& s = AiPopup().selectedClass;
    // An empty map leaves the selection untouched, even -1 or a stale index, and Selected() then
    // yields null. With 3 entries, s = -1 becomes 0 and s = 5 becomes 2.
    if (count == 0) return;
    if (s < 0) s = 0;
    if (s >= count) s = count - 1;
}

std::string AiPopupModel::ClassLabel() const {
    return Selected() ? std::to_string(AiPopup().selectedClass) : "-";
}

std::string AiPopupModel::GroupLabel() const {
    const ClassMapEntry* e = Selected();
    if (!e) return "(no mapping)";
    const volume::Volume& vol = volume::CurrentVolume();
    // Group positions are 1-based, so target 1 names groups[0]. Target 0, or a position beyond the
    // volume's current groups, gives an empty label.
    return e->targetGroup >= 1 && e->targetGroup <= vol.GroupCount() ? vol.groups[size_t(e->targetGroup - 1)].name : "";
}

void AiPopupModel::PreviousClass() {
    int32_t& s = AiPopup().selectedClass;
    // Stops at 0; a selection of -1 stays -1.
    if (s > 0) --s;
}

void AiPopupModel::NextClass() {
    int32_t& s = AiPopup().selectedClass;
    // From -1 this selects class 0 when the map has any entry; at the last entry it stops, and an
    // empty map changes nothing.
    if (s + 1 < int32_t(AiDialogModel().classMap.size())) ++s;
}

void AiPopupModel::PreviousGroup() {
    // Target 0 means "not written", so stepping down stops there; stepping up in NextGroup stops
    // at the volume's group count.
    if (ClassMapEntry* e = Selected(); e && e->targetGroup > 0) --e->targetGroup;
}

void AiPopupModel::NextGroup() {
    if (ClassMapEntry* e = Selected(); e && e->targetGroup < volume::CurrentVolume().GroupCount()) ++e->targetGroup;
}

AiPopupModel::ApplyCheck AiPopupModel::CheckApply(std::optional<InferenceMessage>& warning) const {
    const ModelDescription& d = AiDialogModel();
    if (d.inputs.empty() || d.outputs.empty()) return ApplyCheck::NoModel;
    warning = CheckModelShape();
    // The warning is overwritten even when the check passes, and it is then empty.
    return warning ? ApplyCheck::Refused : ApplyCheck::Run;
}

InferenceRequest AiPopupModel::Request(bool patchChecked, int32_t sliceLow, int32_t sliceHigh) const {
    InferenceRequest r;
    r.patch = patchChecked;
    // The apply mode is read from the viewer when the request is built, not from the dialog's
    // settings.
    r.applyMode = volume::Viewer().applyMode;
    r.sliceLow = sliceLow;
    r.sliceHigh = sliceHigh;
    return r;
}

}  // namespace ai
