#pragma once
// State and rules of the modify tool's popup, and the click that runs the chosen operation.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/modify.h"

namespace tools {

enum class ModifyMode : int32_t { Closing = 0, Solidify = 1, Smoothing = 2 };
enum class ModifyScope : int32_t { CurrentSlice = 0, FullVolume = 1 };

struct ModifyToolState {
    ModifyMode mode = ModifyMode::Closing;
    int32_t radius = 1;              // 1..4
    int32_t connectivityValue = 6;   // solidify value
    int32_t strength = 1;            // 0 Light, 1 Medium, 2 Strong
    ModifyScope scope = ModifyScope::CurrentSlice;
    int32_t lastStampX = -1, lastStampY = -1;
    int32_t popupX = 620, popupY = 260;
};

ModifyToolState& ModifyTool();

const char* ModifyModeButtonText(ModifyMode mode);   // "Mode: Closing" ...
const char* ModifyScopeButtonText(ModifyScope scope);  // "Current slice" / "Full volume"
void CycleModifyMode(ModifyToolState& s);
void ToggleModifyScope(ModifyToolState& s);

// Drop-down contents and the entry shown for the stored value.
std::vector<std::string> RadiusItems();
std::vector<std::string> SolidifyItems(ModifyScope scope);
std::vector<std::string> StrengthItems();
int32_t RadiusIndex(int32_t radius);
int32_t SolidifyIndex(int32_t value, ModifyScope scope);
// Values read back from a selected entry ("C" is 1000; an unknown entry reads as the first).
int32_t RadiusFromItem(const std::string& item);
int32_t SolidifyValueFromItem(const std::string& item, ModifyScope scope);
int32_t StrengthFromIndex(int32_t index);  // 1 when nothing is selected (index < 0)

// The operation's parameters as the popup shows them for a click at voxel (x, y).
ModifyParams ModifyClickParams(int32_t x, int32_t y);
// Runs the current modify mode on the selected group when it exists and is visible.
void ModifyClick(int32_t x, int32_t y, bool pushUndo);
// Left button pressed (first = true) or moved while held at voxel (x, y), current-slice scope:
// one stamp on press, then stamps every 4 voxels along the drag (at most 32 per move).
void ModifyDrag(int32_t x, int32_t y, bool first);
// The Apply button of full-volume scope.
void ModifyApplyPressed();

}  // namespace tools
