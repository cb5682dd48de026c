#pragma once
// What the routine editor ("Auto") shows and does, without any window: the file bar, the routine
// group list, the image and mesh step lists with their buttons, the meshing toggle and Apply.
// The window paints the buttons and rows this class lays out (in the editor's own 600 x 565
// pixels) and forwards left clicks to Click(), then repaints.

#include <cstdint>
#include <string>
#include <vector>

#include "routine/auto_routine.h"

namespace routine {

// Selection of the editor; kept for the whole run, across openings.
struct EditorSelection {
    int32_t group = -1, groupTop = 0;
    int32_t imageStep = -1, imageTop = 0;
    int32_t meshStep = -1, meshTop = 0;
    bool createMode = false;
};
EditorSelection& EditorState();

enum class EditorElement {
    None,
    PreviousFile, NextFile, NewFile, CreateFile, CancelCreate, SaveFile, RemoveFile,
    GroupScrollUp, GroupScrollDown, GroupRow, AddGroup, EditGroup, RemoveGroup,
    StepScrollUp, StepScrollDown, StepRow, AddStep, EditStep, RemoveStep, MoveStepUp, MoveStepDown,
    ToggleMesh,
    MeshScrollUp, MeshScrollDown, MeshRow, AddMeshStep, EditMeshStep, RemoveMeshStep, MoveMeshUp, MoveMeshDown,
    Apply,
};

struct EditorRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool Contains(int32_t px, int32_t py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

struct EditorButton {
    EditorElement element;
    EditorRect rect;
    std::string text;
};

// A list row as painted: its rectangle, its text, whether it is the selected one.
struct EditorRow {
    EditorElement element;
    int32_t index;  // position in its list
    EditorRect rect;
    std::string text;
    bool selected;
    int32_t colorIndex = -1;  // routine group rows: the group's palette entry
};

struct EditorSection {
    std::string title;
    int32_t y;
};

inline constexpr int32_t EditorWidth = 600, EditorHeight = 565;
inline constexpr int32_t RowHeight = 27, RowLeft = 10, RowRight = 580;
inline constexpr int32_t VisibleGroups = 4, VisibleImageSteps = 6, VisibleMeshSteps = 3;
// The name field of create mode.
inline constexpr EditorRect CreateNameBox{320, 8, 120, 27};

// What a click asks the window to do beyond repainting.
enum class EditorRequest {
    None,
    OpenGroupDialog,      // Add (no group selected for editing) or Edit a routine group
    OpenImageStepDialog,  // Add or Edit an image step (see EditingImageStep)
    OpenMeshStepDialog,   // Add or Edit a mesh step (see EditingMeshStep)
    ReadCreateName,       // "Create": the window passes the typed name to CreateFile
    Apply,                // run AutoApply
};

class RoutineEditor {
public:
    RoutineEditor(AutoRoutine& routine, RoutineFiles& files, EditorSelection& selection);

    // What is painted.
    std::string FileLabel() const;  // the current file's name or "(no file)"
    std::vector<EditorButton> Buttons() const;
    std::vector<EditorRow> Rows() const;
    std::vector<EditorSection> Sections() const;
    // The areas of the three lists (all their visible rows, filled or not).
    std::vector<EditorRect> ListFrames() const;
    std::string MeshToggleText() const;  // "Convert to Mesh : On" / "Convert to Mesh : Off"
    std::string MeshStepLine(const MeshStep& step) const;

    // A left click at (x, y): the first button or row containing it decides.
    EditorRequest Click(int32_t x, int32_t y);

    // File bar.
    void PreviousFile();
    void NextFile();
    void CreateFile(const std::string& typedName);  // leaves create mode
    void RemoveFile();

    // Routine groups (the group dialog confirms into these).
    void AddGroup(const std::string& name, uint8_t colorIndex);
    void UpdateGroup(const std::string& name, uint8_t colorIndex);  // the selected group
    bool EditingGroup() const { return editingGroup_; }
    void RemoveGroup();

    // Image steps: the dialog's result goes in here.
    bool EditingImageStep() const { return editingImageStep_; }
    void StoreImageStep(const ImageStep& step);  // appended in add mode or without selection, else replaces
    void RemoveImageStep();
    void MoveImageStep(int32_t by);  // -1 up, +1 down

    // Mesh steps.
    bool EditingMeshStep() const { return editingMeshStep_; }
    // What the mesh step dialog starts from: the selected step when editing, else a new one on
    // the selected routine group (or the first).
    MeshStep MeshStepToEdit() const;
    void StoreMeshStep(const MeshStep& step);
    void RemoveMeshStep();
    void MoveMeshStep(int32_t by);

private:
    void LoadSelectedFile();
    void SelectRow(EditorElement element, int32_t index);
    static void Scroll(int32_t& top, int32_t by, int32_t count, int32_t visible);

    AutoRoutine& routine_;
    RoutineFiles& files_;
    EditorSelection& sel_;
    bool editingGroup_ = false, editingImageStep_ = false, editingMeshStep_ = false;
};

}  // namespace routine
