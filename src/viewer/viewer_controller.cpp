/*
 * Turns canvas-unit pointer, wheel and key events into changes of the shared viewer state, the
 * current volume and the tool modules, then asks the host to repaint. A left press is hit-tested
 * against the group panel first, and only a press on no panel element reaches the image, where the
 * active tool decides what happens to the voxel under the pointer. Draw and erase strokes,
 * middle-button panning and right-button brightness/contrast dragging each keep a flag and a last
 * position from the press, through the moves, to the release. Every tool change goes through
 * SelectTool.
 */
#include "viewer/viewer_controller.h"

#include <algorithm>

#include "tools/modify_tool.h"
#include "tools/threshold_input.h"
#include "viewer/save_shortcut.h"
#include "viewer/viewer_panel.h"
#include "volume/brush.h"
#include "volume/document.h"
#include "volume/view_geometry.h"
#include "volume/viewer_plugins.h"
#include "volume/volume_state.h"

namespace viewer {

using namespace volume;

namespace {

// Right-button adjustment and its double-click reset react only to points from 0 to ViewSize - 1
// on both axes; any other point is ignored.
bool InView(int32_t u, int32_t v) { return u >= 0 && v >= 0 && u <= ViewSize - 1 && v <= ViewSize - 1; }

// Without a loaded volume there is no voxel, so every tool handler that needs one does nothing
// until a volume is loaded.
std::optional<VoxelPoint> VoxelAt(int32_t u, int32_t v) {
    const Volume& vol = CurrentVolume();
    if (!vol.IsLoaded()) return std::nullopt;
    return VoxelAtCanvas(Viewer(), vol.width, vol.height, u, v);
}

// The Modify tool edits by pressing and dragging only in current-slice scope; in any other scope
// the image ignores presses and drags.
bool ModifySliceTool() {
    return Viewer().toolMode == ToolMode::Modify && tools::ModifyTool().scope == tools::ModifyScope::CurrentSlice;
}

// Shared by the Grave key and the mode selector. Under Erase, eraseScope is clamped first and then
// flipped, so 0 becomes 1, and an out-of-range 5 clamps to 1 and flips to 0. Under any other tool,
// applyMode steps forward and the last mode wraps to 0.
void CycleModeSelector() {
    ViewerState& vs = Viewer();
    if (vs.toolMode == ToolMode::Erase) vs.eraseScope = 1 - std::clamp(vs.eraseScope, 0, 1);
    else vs.applyMode = (vs.applyMode + 1) % ApplyModeCount;
}

}  // namespace

void ViewerController::Repaint() {
    if (host_.repaint) host_.repaint();
}

// The popups close and a repaint follows even when n is out of range. In that case the tool and
// the threshold preview stay as they were.
void ViewerController::SelectTool(int n) {
    const ToolPlugins& plugins = Plugins();
    if (plugins.closeToolPopups) plugins.closeToolPopups();
    if (n >= 0 && n <= int(ToolMode::Auto)) {
        tools::ThresholdTool().previewOn = false;
        Viewer().toolMode = ToolMode(n);
        if (n == int(ToolMode::AI)) {
            if (plugins.openAiDialog) plugins.openAiDialog();
        } else if (n == int(ToolMode::Auto)) {
            if (plugins.openRoutineEditor) plugins.openRoutineEditor();
        } else if (n >= int(ToolMode::Threshold) && plugins.openToolPopup) {
            plugins.openToolPopup(n);
        }
    }
    Repaint();
}

void ViewerController::LeftPress(int32_t u, int32_t v) {
    Volume& vol = CurrentVolume();
    ViewerState& vs = Viewer();
    // The scroll, the group count and the tool mode are passed so that the hit test sees the panel
    // as it is currently painted.
    const PanelHit hit = HitTestPanel(u, v, vol.GroupCount(), vs.groupScroll, int32_t(vs.toolMode));
    switch (hit.element) {
    case PanelElement::ScrollUp:
        vs.groupScroll = std::max(0, vs.groupScroll - 1);
        break;
    case PanelElement::ScrollDown:
        // HitTestPanel reports ScrollDown only when groupCount exceeds GroupRowsShown, so this
        // bound is at least 1 and the last page stays full.
        vs.groupScroll = std::min(vol.GroupCount() - GroupRowsShown, vs.groupScroll + 1);
        break;
    case PanelElement::VisibilityBox: ToggleGroupVisibility(hit.groupPosition); break;
    case PanelElement::GroupRow: SelectGroup(hit.groupPosition); break;
    // The dialog branches return without repainting, and the tool branches return because
    // SelectTool repaints.
    case PanelElement::Add: if (host_.openGroupDialog) host_.openGroupDialog(false); return;
    case PanelElement::Edit: if (host_.openGroupDialog) host_.openGroupDialog(true); return;
    case PanelElement::Remove: {
        const int32_t k = vs.UsableSelection(vol.GroupCount());
        // Remove does nothing without a usable selection, which UsableSelection marks with a
        // negative index.
        if (k >= 0) RemoveMaskGroup(k);
        break;
    }
    // Every tool change goes through SelectTool, so it closes the open tool popups alike.
    case PanelElement::Visualize: SelectTool(int(ToolMode::Visualize)); return;
    case PanelElement::Draw: SelectTool(int(ToolMode::Draw)); return;
    case PanelElement::Erase: SelectTool(int(ToolMode::Erase)); return;
    case PanelElement::Threshold: SelectTool(int(ToolMode::Threshold)); return;
    case PanelElement::Island: SelectTool(int(ToolMode::Island)); return;
    case PanelElement::GrowRegion: SelectTool(int(ToolMode::GrowRegion)); return;
    case PanelElement::AI: SelectTool(int(ToolMode::AI)); return;
    case PanelElement::Modify: SelectTool(int(ToolMode::Modify)); return;
    case PanelElement::Auto: SelectTool(int(ToolMode::Auto)); return;
    case PanelElement::MeshNew: if (Plugins().openMeshNew) Plugins().openMeshNew(); return;
    case PanelElement::MeshEdit: if (Plugins().openMeshEdit) Plugins().openMeshEdit(); return;
    case PanelElement::ModeSelector: CycleModeSelector(); break;
    // PressImage repaints by itself, and only when a tool acted.
    case PanelElement::None: PressImage(u, v); return;
    }
    Repaint();
}

// Image presses do nothing off the voxel grid or under Visualize-like tools. Threshold may decline
// the press, and Modify acts only in current-slice scope.
void ViewerController::PressImage(int32_t u, int32_t v) {
    const auto voxel = VoxelAt(u, v);
    if (!voxel) return;
    ViewerState& vs = Viewer();
    if (vs.toolMode == ToolMode::Threshold) {
        if (!tools::ThresholdPress(*voxel)) return;
    } else if (vs.toolMode == ToolMode::Modify) {
        if (!ModifySliceTool()) return;
        tools::ModifyDrag(voxel->x, voxel->y, true);
    } else if (vs.toolMode == ToolMode::Draw || vs.toolMode == ToolMode::Erase) {
        const bool erase = vs.toolMode == ToolMode::Erase;
        const bool eraseAll = erase && vs.eraseScope == int32_t(EraseScope::All);
        // This repeats StampBrush's gate so that no undo snapshot is pushed and no stroke starts
        // when the stamp would be refused.
        if (vs.UsableSelection(CurrentVolume().GroupCount()) < 0 && !eraseAll) return;
        PushSliceUndoSnapshot(BrushSlice(), BrushSlice() + 1);  // a stroke writes only its slice
        StampBrush(voxel->x, voxel->y, erase);
        // While stroke_ is set, left-button moves keep stamping without pushing further snapshots.
        stroke_ = true;
        MarkModified();
    } else {
        return;
    }
    Repaint();
}

void ViewerController::LeftRelease() { stroke_ = false; }

void ViewerController::MiddlePress() {
    // Clearing panStarted_ makes the first move only record an anchor, so the view does not jump
    // by the distance travelled since the press.
    panning_ = true;
    panStarted_ = false;
}

void ViewerController::MiddleRelease() { panning_ = false; }

void ViewerController::RightPress(int32_t u, int32_t v) {
    // The press position is kept so that the first move is measured from the press.
    adjusting_ = InView(u, v);
    lastU_ = u;
    lastV_ = v;
}

void ViewerController::RightRelease() { adjusting_ = false; }

void ViewerController::RightDoubleClick(int32_t u, int32_t v) {
    if (!InView(u, v)) return;
    ResetBrightnessContrast(Viewer());
    Repaint();
}

void ViewerController::Move(int32_t u, int32_t v, bool left, bool middle, bool right) {
    ViewerState& vs = Viewer();
    const Volume& vol = CurrentVolume();
    // The pointer is stored on every move, whether or not a button is held.
    vs.pointerX = u;
    vs.pointerY = v;
    if (right && adjusting_) {
        // The change is the delta since the last move: a press at (100, 100) followed by a move to
        // (104, 97) passes (4, -3).
        AdjustBrightnessContrast(vs, u - lastU_, v - lastV_);
        lastU_ = u;
        lastV_ = v;
    }
    if (middle && panning_) {
        if (panStarted_) PanByDrag(vs, vol.width, vol.height, panU_, panV_, u, v);
        panStarted_ = true;
        panU_ = u;
        panV_ = v;
    }
    const auto voxel = VoxelAt(u, v);
    // The threshold hover runs with or without a button held.
    if (vs.toolMode == ToolMode::Threshold && voxel) tools::ThresholdHover(*voxel);
    if (left && voxel) {
        // A stroke continues with no new undo snapshot; StampBrush itself extends the newest
        // snapshot to whichever slice it writes.
        if (stroke_ && (vs.toolMode == ToolMode::Draw || vs.toolMode == ToolMode::Erase)) {
            StampBrush(voxel->x, voxel->y, vs.toolMode == ToolMode::Erase);
            MarkModified();
        } else if (vs.toolMode == ToolMode::Threshold) {
            tools::ThresholdDrag(*voxel);
        } else if (ModifySliceTool()) {
            tools::ModifyDrag(voxel->x, voxel->y, false);
        }
    }
    Repaint();
}

void ViewerController::Wheel(int32_t u, int32_t v, int steps, bool shift, bool ctrl) {
    ViewerState& vs = Viewer();
    const Volume& vol = CurrentVolume();
    // Only the sign of steps counts, so a burst of several notches moves by a single step.
    if (steps == 0) return;
    const int step = steps > 0 ? 1 : -1;
    // The group list takes priority when it overflows and the pointer is over it. A wheel turn
    // away from the user (+1) scrolls the list toward its top.
    if (vol.GroupCount() > GroupRowsShown && GroupListRect.Contains(u, v)) {
        vs.groupScroll = std::clamp(vs.groupScroll - step, 0, vol.GroupCount() - GroupRowsShown);
    } else if (shift) {
        if (vol.IsLoaded()) ZoomAtPointer(vs, vol.width, vol.height, u, v, step);
    } else if (ctrl) {
        vs.brushRadius = std::clamp(vs.brushRadius + step, MinBrushRadius, MaxBrushRadius);
    } else {
        const int32_t next = vs.currentSlice + step;
        // At either end the slice stays put: with a depth of 10, slice 9 + 1 fails next < 10.
        if (next >= 0 && next < vol.depth) vs.currentSlice = next;
    }
    Repaint();
}

bool ViewerController::KeyPress(const ViewerKey& key, uint64_t nowMs) {
    ViewerState& vs = Viewer();
    switch (key.kind) {
    // A failed save returns false, so Ctrl+S is then passed on.
    case ViewerKey::LetterS: return key.ctrl && SaveToCurrentFile();
    case ViewerKey::LetterZ:
        if (!key.ctrl) return false;
        Undo();
        Repaint();
        return true;
    case ViewerKey::Digit:
        if (key.ctrl) return false;
        // Digits pressed without Ctrl go straight to SelectTool, which ignores numbers out of
        // range but still closes the popups.
        SelectTool(key.digit);
        return true;
    case ViewerKey::Tab:
        CycleGroupSelection();
        Repaint();
        return true;
    case ViewerKey::Grave:
        CycleModeSelector();
        Repaint();
        return true;
    case ViewerKey::Plus:
    case ViewerKey::Minus: {
        const ToolPlugins& plugins = Plugins();
        // Plus and minus belong to the viewer only while the Threshold tool is active and its
        // popup exists and reports itself open; otherwise the key is passed on.
        if (vs.toolMode != ToolMode::Threshold || !plugins.thresholdPopupOpen || !plugins.thresholdPopupOpen()) return false;
        tools::ThresholdKey(key.kind == ViewerKey::Plus ? +1 : -1, key.autoRepeat, nowMs);
        if (plugins.refreshToolPopups) plugins.refreshToolPopups();
        Repaint();
        return true;
    }
    case ViewerKey::Other: return false;
    }
    return false;
}

void ViewerController::KeyRelease(const ViewerKey& key) {
    // The release is forwarded with its autoRepeat flag so that the threshold module can tell a
    // held key apart from a real release.
    if (key.kind == ViewerKey::Plus || key.kind == ViewerKey::Minus) tools::ThresholdKeyReleased(key.autoRepeat);
}

void ViewerController::Tick() {
    // Each tick steps the threshold preview's alpha and repaints, so the preview can animate
    // without any input.
    tools::StepPreviewAlpha(tools::ThresholdTool());
    Repaint();
}

}  // namespace viewer
