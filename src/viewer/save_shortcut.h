#pragma once
// Ctrl+S, in the main window and in the slice viewer alike: saves the working state to the
// current save file when there is one, the state is modified and a volume is loaded.

namespace viewer {

// Returns false when the shortcut does not apply (the key is then passed on). A failed save is
// reported in a message box.
bool SaveToCurrentFile();

}  // namespace viewer
