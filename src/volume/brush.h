#pragma once
// The draw and erase brush: a disc of brushRadius voxels on the current slice.

#include <cstdint>

namespace volume {

// Draw: merges the selected group's bit by the current apply mode. Erase: clears the selected
// group's bit (scope Selected) or every visible group's bit (scope All). Voxels outside the slice
// are skipped. Returns false (and changes nothing) when the tool has no usable group.
// Before it writes, the newest undo snapshot is made to cover the slice (a stroke may go on
// after the wheel moved to another slice).
bool StampBrush(int32_t x, int32_t y, bool erase);
// The slice StampBrush writes: the current one, kept inside the volume.
int32_t BrushSlice();

}  // namespace volume
