/*
 * Lays out and drives the routine editor as plain geometry. Buttons, Rows, ListFrames and Sections
 * describe what to draw from the routine, the file list and the shared selection, and Click
 * hit-tests a point against the same buttons and rows. A click either changes the routine or
 * selection directly, or returns an EditorRequest when a dialog, the create-name prompt or Apply
 * is for the caller. The Store, Update and Create methods then take the results, guided by the
 * editing flags the click set. The editor holds references, so its routine, files and selection
 * must outlive it.
 */
#include "routine/routine_editor.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "routine/routine_file.h"
#include "routine/routine_folder.h"
#include "routine/step_description.h"

namespace routine {

namespace {

// Top to bottom: file bar, group rows and their buttons, "Image Edit" with its rows and buttons,
// the meshing toggle, "Mesh Edit" with its rows and buttons, Apply.
constexpr int32_t FileBarY = 8, FileBarHeight = 27;
// Each y is built from the one above, so changing a row count or the button height moves every
// later element; the static_assert stops a layout that overruns the window.
constexpr int32_t GroupRowsY = 42;
constexpr int32_t ButtonHeight = 22;
constexpr int32_t GroupButtonsY = GroupRowsY + VisibleGroups * RowHeight + 2;
constexpr int32_t ImageTitleY = GroupButtonsY + ButtonHeight + 4;
constexpr int32_t ImageRowsY = ImageTitleY + 16;
constexpr int32_t ImageButtonsY = ImageRowsY + VisibleImageSteps * RowHeight + 2;
constexpr int32_t ToggleY = ImageButtonsY + ButtonHeight + 4;
constexpr int32_t MeshTitleY = ToggleY + ButtonHeight + 4;
constexpr int32_t MeshRowsY = MeshTitleY + 16;
constexpr int32_t MeshButtonsY = MeshRowsY + VisibleMeshSteps * RowHeight + 2;
constexpr int32_t ApplyY = MeshButtonsY + ButtonHeight + 5;
static_assert(ApplyY + 24 <= EditorHeight, "the editor's layout must fit its window");

// The buttons under a list: scroll arrows, then the list's commands.
void ListButtons(std::vector<EditorButton>& out, int32_t y, EditorElement up, EditorElement down,
                 const std::vector<std::pair<EditorElement, std::string>>& commands) {
    // The arrows sit at x 10 and 42; commands start at 80 with 5 pixels between them.
    out.push_back({up, {10, y, 28, ButtonHeight}, "^"});
    out.push_back({down, {42, y, 28, ButtonHeight}, "v"});
    int32_t x = 80;
    for (const auto& [element, text] : commands) {
        // Labels longer than 4 characters get 70 pixels, so Add, Edit, Remove, Up and Down land at
        // x 80, 145, 210, 285 and 350.
        const int32_t width = text.size() > 4 ? 70 : 60;
        out.push_back({element, {x, y, width, ButtonHeight}, text});
        x += width + 5;
    }
}

// Whether index names an element of list (selections are -1 when nothing is selected).
template <typename T>
bool Holds(const std::vector<T>& list, int32_t index) {
    // Takes int32_t so that a -1 selection is rejected before the unsigned compare.
    return index >= 0 && size_t(index) < list.size();
}

// Swaps the selected element with the one `by` places away and moves the selection with it; at
// either end, or with no selection, nothing happens.
template <typename T>
void Swap(std::vector<T>& list, int32_t& selected, int32_t by) {
    const int32_t other = selected + by;
    if (!Holds(list, selected) || !Holds(list, other)) return;
    std::swap(list[size_t(selected)], list[size_t(other)]);
    selected = other;
}

template <typename T>
void Erase(std::vector<T>& list, int32_t index) {
    // An out-of-range index leaves the list untouched.
    if (Holds(list, index)) list.erase(list.begin() + index);
}

// Uses default stream formatting, so 50.0 prints as "50" and 12.5 as "12.5".
std::string DefaultFloat(float value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

// One selection for the process, created on first use, so it outlives any single editor object.
EditorSelection& EditorState() {
    static EditorSelection selection;
    return selection;
}

// Keeps references only; all three objects must outlive the editor.
RoutineEditor::RoutineEditor(AutoRoutine& routine, RoutineFiles& files, EditorSelection& selection)
    : routine_(routine), files_(files), sel_(selection) {}

std::string RoutineEditor::FileLabel() const {
    return files_.routineFileName.empty() ? "(no file)" : files_.routineFileName;
}

std::string RoutineEditor::MeshToggleText() const {
    return routine_.convertToMesh ? "Convert to Mesh : On" : "Convert to Mesh : Off";
}

// A step whose group index is out of range shows an empty group name.
std::string RoutineEditor::MeshStepLine(const MeshStep& step) const {
    const bool known = Holds(routine_.groups, step.group);
    std::string line = step.operation + ": group=" + (known ? routine_.groups[size_t(step.group)].name : "");
    // Mode 1 shows the value truncated to a triangle count, such as "max=5000 tris"; mode 0 shows
    // a percentage such as "50%"; other operations show "value=".
    if (step.operation == "Simplify" && step.simplifyMode == 1)
        line += ", max=" + std::to_string(int64_t(step.value)) + " tris";
    else if (step.operation == "Simplify")
        line += ", " + DefaultFloat(step.value) + "%";
    else
        line += ", value=" + DefaultFloat(step.value);
    return line;
}

// Rebuilt from the current state on each call; Click hit-tests this same list and takes the first
// match.
std::vector<EditorButton> RoutineEditor::Buttons() const {
    std::vector<EditorButton> out = {
        {EditorElement::PreviousFile, {135, FileBarY, 30, FileBarHeight}, "<<"},
        {EditorElement::NextFile, {170, FileBarY, 30, FileBarHeight}, ">>"},
        {EditorElement::SaveFile, {205, FileBarY, 50, FileBarHeight}, "Save"},
        {EditorElement::RemoveFile, {260, FileBarY, 55, FileBarHeight}, "Remove"},
    };
    // In create mode, Create and Cancel take the place of New.
    if (sel_.createMode) {
        out.push_back({EditorElement::CreateFile, {445, FileBarY, 60, FileBarHeight}, "Create"});
        out.push_back({EditorElement::CancelCreate, {510, FileBarY, 60, FileBarHeight}, "Cancel"});
    } else {
        out.push_back({EditorElement::NewFile, {320, FileBarY, 60, FileBarHeight}, "New"});
    }
    ListButtons(out, GroupButtonsY, EditorElement::GroupScrollUp, EditorElement::GroupScrollDown,
                {{EditorElement::AddGroup, "Add"}, {EditorElement::EditGroup, "Edit"}, {EditorElement::RemoveGroup, "Remove"}});
    ListButtons(out, ImageButtonsY, EditorElement::StepScrollUp, EditorElement::StepScrollDown,
                {{EditorElement::AddStep, "Add"}, {EditorElement::EditStep, "Edit"}, {EditorElement::RemoveStep, "Remove"},
                 {EditorElement::MoveStepUp, "Up"}, {EditorElement::MoveStepDown, "Down"}});
    // The toggle's label follows convertToMesh.
    out.push_back({EditorElement::ToggleMesh, {RowLeft, ToggleY, 200, ButtonHeight}, MeshToggleText()});
    ListButtons(out, MeshButtonsY, EditorElement::MeshScrollUp, EditorElement::MeshScrollDown,
                {{EditorElement::AddMeshStep, "Add"}, {EditorElement::EditMeshStep, "Edit"},
                 {EditorElement::RemoveMeshStep, "Remove"}, {EditorElement::MoveMeshUp, "Up"},
                 {EditorElement::MoveMeshDown, "Down"}});
    out.push_back({EditorElement::Apply, {RowLeft, ApplyY, RowRight - RowLeft, 24}, "Apply"});
    return out;
}

// Lists the visible rows of all three lists, each starting from its own scroll top, and flags the
// selected index.
std::vector<EditorRow> RoutineEditor::Rows() const {
    std::vector<EditorRow> rows;
    const auto add = [&](EditorElement element, int32_t top, int32_t visible, int32_t y, int32_t selected,
                         size_t count, const auto& text) {
        // Stops at `visible` rows or at the end of the list, whichever comes first; for example,
        // top 3 with 4 items gives one row.
        for (int32_t k = 0; k < visible && size_t(top + k) < count; ++k) {
            const int32_t index = top + k;
            rows.push_back({element, index, {RowLeft, y + k * RowHeight, RowRight - RowLeft, RowHeight}, text(index),
                            index == selected});
        }
    };
    add(EditorElement::GroupRow, sel_.groupTop, VisibleGroups, GroupRowsY, sel_.group, routine_.groups.size(),
        [&](int32_t i) { return routine_.groups[size_t(i)].name; });
    // Runs before the step rows are added, so it colours only group rows; moving it later would
    // index groups with step indices.
    for (EditorRow& row : rows) row.colorIndex = routine_.groups[size_t(row.index)].colorIndex;
    add(EditorElement::StepRow, sel_.imageTop, VisibleImageSteps, ImageRowsY, sel_.imageStep,
        routine_.imageSteps.size(), [&](int32_t i) { return DescribeImageStep(routine_.imageSteps[size_t(i)]); });
    add(EditorElement::MeshRow, sel_.meshTop, VisibleMeshSteps, MeshRowsY, sel_.meshStep, routine_.meshSteps.size(),
        [&](int32_t i) { return MeshStepLine(routine_.meshSteps[size_t(i)]); });
    return rows;
}

// Each frame covers the full visible height of its list, empty rows included.
std::vector<EditorRect> RoutineEditor::ListFrames() const {
    const auto frame = [](int32_t y, int32_t rows) { return EditorRect{RowLeft, y, RowRight - RowLeft, rows * RowHeight}; };
    return {frame(GroupRowsY, VisibleGroups), frame(ImageRowsY, VisibleImageSteps), frame(MeshRowsY, VisibleMeshSteps)};
}

std::vector<EditorSection> RoutineEditor::Sections() const { return {{"Image Edit", ImageTitleY}, {"Mesh Edit", MeshTitleY}}; }

// Buttons are tested before rows and the first button containing the point wins, so a click is
// handled once; a click on a row only changes the selection.
EditorRequest RoutineEditor::Click(int32_t x, int32_t y) {
    for (const EditorButton& b : Buttons()) {
        if (!b.rect.Contains(x, y)) continue;
        switch (b.element) {
        case EditorElement::PreviousFile: PreviousFile(); break;
        case EditorElement::NextFile: NextFile(); break;
        case EditorElement::NewFile: sel_.createMode = true; break;
        // The caller reads the typed name and passes it to CreateFile.
        case EditorElement::CreateFile: return EditorRequest::ReadCreateName;
        case EditorElement::CancelCreate: sel_.createMode = false; break;
        case EditorElement::SaveFile: SaveRoutineFile(); break;
        case EditorElement::RemoveFile: RemoveFile(); break;
        case EditorElement::GroupScrollUp: Scroll(sel_.groupTop, -1, int32_t(routine_.groups.size()), VisibleGroups); break;
        case EditorElement::GroupScrollDown: Scroll(sel_.groupTop, 1, int32_t(routine_.groups.size()), VisibleGroups); break;
        // The editing flags record whether the dialog was opened to add or to edit, for the calls
        // that take its result.
        case EditorElement::AddGroup: editingGroup_ = false; return EditorRequest::OpenGroupDialog;
        case EditorElement::EditGroup:
            // Edit with no valid selection opens nothing.
            if (!Holds(routine_.groups, sel_.group)) break;
            editingGroup_ = true;
            return EditorRequest::OpenGroupDialog;
        case EditorElement::RemoveGroup: RemoveGroup(); break;
        case EditorElement::StepScrollUp:
            Scroll(sel_.imageTop, -1, int32_t(routine_.imageSteps.size()), VisibleImageSteps);
            break;
        case EditorElement::StepScrollDown:
            Scroll(sel_.imageTop, 1, int32_t(routine_.imageSteps.size()), VisibleImageSteps);
            break;
        case EditorElement::AddStep: editingImageStep_ = false; return EditorRequest::OpenImageStepDialog;
        case EditorElement::EditStep:
            if (!Holds(routine_.imageSteps, sel_.imageStep)) break;
            editingImageStep_ = true;
            return EditorRequest::OpenImageStepDialog;
        case EditorElement::RemoveStep: RemoveImageStep(); break;
        case EditorElement::MoveStepUp: MoveImageStep(-1); break;
        case EditorElement::MoveStepDown: MoveImageStep(1); break;
        case EditorElement::ToggleMesh: routine_.convertToMesh = !routine_.convertToMesh; break;
        case EditorElement::MeshScrollUp: Scroll(sel_.meshTop, -1, int32_t(routine_.meshSteps.size()), VisibleMeshSteps); break;
        case EditorElement::MeshScrollDown: Scroll(sel_.meshTop, 1, int32_t(routine_.meshSteps.size()), VisibleMeshSteps); break;
        case EditorElement::AddMeshStep: editingMeshStep_ = false; return EditorRequest::OpenMeshStepDialog;
        case EditorElement::EditMeshStep:
            if (!Holds(routine_.meshSteps, sel_.meshStep)) break;
            editingMeshStep_ = true;
            return EditorRequest::OpenMeshStepDialog;
        case EditorElement::RemoveMeshStep: RemoveMeshStep(); break;
        case EditorElement::MoveMeshUp: MoveMeshStep(-1); break;
        case EditorElement::MoveMeshDown: MoveMeshStep(1); break;
        // Apply only reports the request; nothing is run here.
        case EditorElement::Apply: return EditorRequest::Apply;
        default: break;
        }
        return EditorRequest::None;
    }
    // Reached only when no button was hit.
    for (const EditorRow& row : Rows()) {
        if (!row.rect.Contains(x, y)) continue;
        SelectRow(row.element, row.index);
        break;
    }
    return EditorRequest::None;
}

void RoutineEditor::SelectRow(EditorElement element, int32_t index) {
    if (element == EditorElement::GroupRow) sel_.group = index;
    else if (element == EditorElement::StepRow) sel_.imageStep = index;
    else if (element == EditorElement::MeshRow) sel_.meshStep = index;
}

// Clamps the top into 0..count-visible; for example, 8 items with 5 visible allow tops 0 to 3, and
// 3 items keep it at 0. A step of 0 re-clamps the top after a removal.
void RoutineEditor::Scroll(int32_t& top, int32_t by, int32_t count, int32_t visible) {
    top = std::clamp(top + by, 0, std::max(0, count - visible));
}

// selectedRoutine must already be a valid index into names.
void RoutineEditor::LoadSelectedFile() {
    files_.routineFileName = files_.names[size_t(files_.selectedRoutine)];
    LoadRoutineFile();
}

void RoutineEditor::PreviousFile() {
    if (files_.names.empty()) return;
    const int32_t n = int32_t(files_.names.size());
    // Steps back with wraparound; with 3 files, 0 goes to 2 and 2 goes to 1, and no selection or
    // an out-of-range one starts at the last file.
    files_.selectedRoutine = files_.selectedRoutine <= 0 || files_.selectedRoutine > n ? n - 1 : files_.selectedRoutine - 1;
    LoadSelectedFile();
}

void RoutineEditor::NextFile() {
    if (files_.names.empty()) return;
    const int32_t n = int32_t(files_.names.size());
    // Steps forward, wrapping from the last file to 0; no selection starts at 0.
    files_.selectedRoutine = files_.selectedRoutine < 0 || files_.selectedRoutine + 1 >= n ? 0 : files_.selectedRoutine + 1;
    LoadSelectedFile();
}

void RoutineEditor::CreateFile(const std::string& typedName) {
    // Create mode ends before the file is made, whatever the outcome.
    sel_.createMode = false;
    CreateRoutineFile(typedName);
}

void RoutineEditor::RemoveFile() {
    if (!Holds(files_.names, files_.selectedRoutine)) return;
    // Deletes the selected file from the routine folder, then rebuilds the listing.
    std::remove((RoutineFolder() + "/" + files_.names[size_t(files_.selectedRoutine)]).c_str());
    RefreshRoutineFileList();
}

void RoutineEditor::AddGroup(const std::string& name, uint8_t colorIndex) {
    routine_.groups.push_back({name, colorIndex});
}

void RoutineEditor::UpdateGroup(const std::string& name, uint8_t colorIndex) {
    // Replaces the selected group; without a selection nothing changes.
    if (!Holds(routine_.groups, sel_.group)) return;
    routine_.groups[size_t(sel_.group)] = {name, colorIndex};
}

void RoutineEditor::RemoveGroup() {
    if (!Holds(routine_.groups, sel_.group)) return;
    Erase(routine_.groups, sel_.group);
    // The selection moves to the last remaining group, or to -1 when none remain, and the scroll
    // top is re-clamped to the shorter list.
    sel_.group = int32_t(routine_.groups.size()) - 1;
    Scroll(sel_.groupTop, 0, int32_t(routine_.groups.size()), VisibleGroups);
}

void RoutineEditor::StoreImageStep(const ImageStep& step) {
    // Replaces a step only when the dialog came from Edit and the selection is still valid;
    // otherwise the step is appended and the selection stays where it was.
    const bool replace = editingImageStep_ && Holds(routine_.imageSteps, sel_.imageStep);
    if (replace) routine_.imageSteps[size_t(sel_.imageStep)] = step;
    else routine_.imageSteps.push_back(step);
}

void RoutineEditor::RemoveImageStep() {
    if (!Holds(routine_.imageSteps, sel_.imageStep)) return;
    Erase(routine_.imageSteps, sel_.imageStep);
    // The selection is cleared and the scroll top re-clamped.
    sel_.imageStep = -1;
    Scroll(sel_.imageTop, 0, int32_t(routine_.imageSteps.size()), VisibleImageSteps);
}

// Moves the step by swapping it with the neighbour `by` places away; the selection follows it.
void RoutineEditor::MoveImageStep(int32_t by) { Swap(routine_.imageSteps, sel_.imageStep, by); }

MeshStep RoutineEditor::MeshStepToEdit() const {
    if (editingMeshStep_ && Holds(routine_.meshSteps, sel_.meshStep))
        return routine_.meshSteps[size_t(sel_.meshStep)];
    MeshStep step;  // "Simplify", mode 0, 50 %
    // A new step takes the selected group, or group 0 when no group is selected.
    step.group = Holds(routine_.groups, sel_.group) ? sel_.group : 0;
    return step;
}

void RoutineEditor::StoreMeshStep(const MeshStep& step) {
    if (editingMeshStep_ && Holds(routine_.meshSteps, sel_.meshStep)) {
        routine_.meshSteps[size_t(sel_.meshStep)] = step;
        return;
    }
    // An added mesh step becomes the selection, unlike an added image step.
    routine_.meshSteps.push_back(step);
    sel_.meshStep = int32_t(routine_.meshSteps.size()) - 1;
}

void RoutineEditor::RemoveMeshStep() {
    if (!Holds(routine_.meshSteps, sel_.meshStep)) return;
    Erase(routine_.meshSteps, sel_.meshStep);
    // The selection is cleared and the scroll top re-clamped.
    sel_.meshStep = -1;
    Scroll(sel_.meshTop, 0, int32_t(routine_.meshSteps.size()), VisibleMeshSteps);
}

void RoutineEditor::MoveMeshStep(int32_t by) { Swap(routine_.meshSteps, sel_.meshStep, by); }

}  // namespace routine
