#pragma once
// The process-wide volume, viewer state and undo history, and the operations on them.
// Owned by the window thread; background jobs hand their results over before touching them.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "volume/routine_group.h"
#include "volume/undo_stack.h"
#include "volume/viewer_state.h"
#include "volume/volume_types.h"

namespace volume {

Volume& CurrentVolume();
ViewerState& Viewer();
UndoStack& UndoHistory();

// Windows register here to hear about changes they must show. Empty hooks do nothing.
struct ChangeHooks {
    std::function<void()> repaintViewer;         // the slice viewer, when open
    std::function<void()> regenerateMeshes;      // the mesh viewer, when open
};
ChangeHooks& Hooks();
void RepaintViewer();

// Held while a volume is installed and by work that changes the volume or mask off the window
// thread. Windows that read the volume (the slice viewer's paint and input) only try it and skip
// their work while it is taken, so they never see a half-replaced volume.
std::mutex& VolumeChangeMutex();

// Back to the state before the first load (volume, viewer state, undo, document, hooks kept).
void ResetVolumeState();

// Installs a loaded volume (from any thread; takes VolumeChangeMutex). The mask is sized to width*height*depth (missing bytes are 0, extra
// bytes dropped). The undo history is cleared: its snapshots belong to the previous volume.
// Refuses (false, nothing changed) a record whose voxel count disagrees with its dimensions.
bool SetVolume(VolumeData data);

void PushUndoSnapshot();
// For an edit that writes only slices z0..z1-1: a snapshot of just those slices and the groups.
void PushSliceUndoSnapshot(int32_t z0, int32_t z1);
// Called before writing slices z0..z1-1 without pushing a snapshot (the moves of a stroke, which
// may reach other slices than its press): the newest snapshot keeps them as they are now.
void CoverUndoSlices(int32_t z0, int32_t z1);
// Restores the newest snapshot; false when there is none.
bool Undo();

// Group operations; positions are 0-based and invalid ones are ignored.
bool CreateMaskGroup(const std::string& name, uint8_t colorIndex);
void EditMaskGroup(int32_t position, const std::string& name, uint8_t colorIndex);
void RemoveMaskGroup(int32_t position);
void ToggleGroupVisibility(int32_t position);
void SelectGroup(int32_t position);
void CycleGroupSelection();
// Palette indices offered by the group dialog: those not used by another group in `colours`,
// and always the colour of the entry at `editing`, if any.
std::vector<int> OfferedColours(const std::vector<uint8_t>& colours, int32_t editing = -1);

// Maps routine groups onto mask groups (taking, renaming or appending them); one mask-group
// position or -1 per routine group.
std::vector<int32_t> ResolveRoutineGroups(const RoutineGroupList& routineGroups);

// The selected group (0-based) when it exists and is visible, else -1: the group the threshold,
// island and modify tools may change.
int32_t VisibleSelectedGroup();

// Number of voxels whose mask has group g's bit.
uint64_t CountGroupVoxels(const std::vector<uint8_t>& mask, int32_t g);

}  // namespace volume
