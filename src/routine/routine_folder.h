#pragma once
// The "Saves" folder under the current directory, where routine files live.

#include <string>

namespace routine {

// "Saves" (relative to the current directory).
std::string RoutineFolder();

// Lists Saves/*.asd into RoutineFileList() in listing order and loads the first; with none found
// the selection is cleared and the routine in memory kept.
void RefreshRoutineFileList();

// Creates Saves/<name> (".asd" appended when the name lacks it) holding eight zero bytes, then
// refreshes the list and selects the new file without reading it. An empty name does nothing.
// Names that would leave the folder (a '/' or a name of only dots) are refused. Returns whether a
// file was created.
bool CreateRoutineFile(const std::string& typedName);

inline constexpr size_t MaxRoutineNameLength = 127;
// Routine files are protocols a lab shares, not patient data: readable by the group and others.
inline constexpr unsigned RoutineFileMode = 0644;

}  // namespace routine
