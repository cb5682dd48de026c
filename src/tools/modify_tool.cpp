/*
 * Holds the modify tool's static popup state, maps stored values to and from drop-down entries,
 * and turns a click into ModifyParams. Values are read back through the entry the popup would
 * show, so an out-of-table value runs as displayed. ModifyClick chooses the undo snapshot by scope
 * before dispatching; ModifyDrag spaces stamps along a slice-scope drag.
 */
#include "tools/modify_tool.h"

#include <algorithm>
#include <cstdlib>

#include "tools/threshold.h"
#include "volume/volume_state.h"

namespace tools {
ModifyToolState& ModifyTool() {
    static ModifyToolState state;
    return state;
}

const char* ModifyModeButtonText(ModifyMode mode) {
    switch (mode) {
    case ModifyMode::Solidify: return "Mode: Solidify";
    case ModifyMode::Smoothing: return "Mode: Smoothing";
    default: return "Mode: Closing";
    }
}

const char* ModifyScopeButtonText(ModifyScope scope) {
    return scope == ModifyScope::FullVolume ? "Full volume" : "Current slice";
}

// Cycles Closing, Solidify, Smoothing, then Closing again.
void CycleModifyMode(ModifyToolState& s) { s.mode = ModifyMode((int32_t(s.mode) + 1) % 3); }

void ToggleModifyScope(ModifyToolState& s) {
    s.scope = s.scope == ModifyScope::CurrentSlice ? ModifyScope::FullVolume : ModifyScope::CurrentSlice;
}

std::vector<std::string> RadiusItems() { return {"1", "2", "3", "4"}; }
std::vector<std::string> StrengthItems() { return {"Light", "Medium", "Strong"}; }

std::vector<std::string> SolidifyItems(ModifyScope scope) {
    if (scope == ModifyScope::FullVolume) return {"6", "18", "26", "C"};
    return {"5", "10", "20", "30", "40", "50", "C"};
}

// For example, a radius of 7 shows entry 3, "4".
int32_t RadiusIndex(int32_t radius) { return std::clamp(radius, 1, 4) - 1; }

int32_t SolidifyIndex(int32_t value, ModifyScope scope) {
    if (scope == ModifyScope::FullVolume) {
        switch (value) {
        case 18: return 1;
        case 26: return 2;
        case SolidifyEveryHole: return 3;
        default: return 0;
        }
    }
    // In the slice list, index 6 is "C". Values outside 5..50 show the first entry; others show
    // the nearest table value, so 24 shows "20" at index 2.
    if (value == SolidifyEveryHole) return 6;
    if (value > 50 || value < 5) return 0;
    const auto items = SolidifyItems(scope);
    const std::string nearest = std::to_string(NearestHoleTableValue(value));
    return int32_t(std::find(items.begin(), items.end(), nearest) - items.begin());
}

// A non-numeric entry reads as 0 and then becomes 1.
int32_t RadiusFromItem(const std::string& item) { return std::max(1, std::atoi(item.c_str())); }

int32_t SolidifyValueFromItem(const std::string& item, ModifyScope scope) {
    if (item == "C") return SolidifyEveryHole;
    const int32_t n = std::atoi(item.c_str());
    if (scope == ModifyScope::CurrentSlice) return NearestHoleTableValue(n);
    // Any value other than 18 or 26 reads as 6.
    return n == 18 || n == 26 ? n : 6;
}

int32_t StrengthFromIndex(int32_t index) { return index < 0 ? 1 : index; }

ModifyParams ModifyClickParams(int32_t x, int32_t y) {
    const ModifyToolState& s = ModifyTool();
    ModifyParams p;
    // The popup shows the stored value through its list entry; the operation gets what it shows.
    switch (s.mode) {
    case ModifyMode::Closing: p.amount = RadiusFromItem(RadiusItems()[size_t(RadiusIndex(s.radius))]); break;
    case ModifyMode::Solidify: {
        const auto items = SolidifyItems(s.scope);
        p.amount = SolidifyValueFromItem(items[size_t(SolidifyIndex(s.connectivityValue, s.scope))], s.scope);
        break;
    }
    // Clamping to -1..2 keeps the index inside the list; a stored 5 runs as Strong (2).
    case ModifyMode::Smoothing: p.amount = StrengthFromIndex(std::clamp(s.strength, -1, 2)); break;
    }
    p.mode = volume::Viewer().applyMode;
    p.sliceOnly = s.scope == ModifyScope::CurrentSlice;
    // Slice scope limits the write to a brush-radius disc around the click; full volume keeps
    // whole slices.
    if (p.sliceOnly) {
        p.centerX = x;
        p.centerY = y;
        p.discRadius = volume::Viewer().brushRadius;
    }
    return p;
}

void ModifyClick(int32_t x, int32_t y, bool pushUndo) {
    const int32_t g = volume::VisibleSelectedGroup();
    if (g < 0) return;
    const ModifyParams p = ModifyClickParams(x, y);
    // The operation writes only its slice range: the snapshot keeps just those slices.
    const SliceRange range = ModifySliceRange(p);
    // With slice scope, the snapshot holds only the range's slices and the operation is passed
    // false. With full volume, the operation pushes its own full snapshot. Without pushUndo, no
    // snapshot is pushed and the range goes to CoverUndoSlices instead.
    if (pushUndo && p.sliceOnly) volume::PushSliceUndoSnapshot(range.z0, range.z1);
    else if (!pushUndo) volume::CoverUndoSlices(range.z0, range.z1);
    const bool fullSnapshot = pushUndo && !p.sliceOnly;
    switch (ModifyTool().mode) {
    case ModifyMode::Closing: Closing(g, p, fullSnapshot); break;
    case ModifyMode::Solidify: Solidify(g, p, fullSnapshot); break;
    case ModifyMode::Smoothing: Smoothing(g, p, fullSnapshot); break;
    }
}

void ModifyDrag(int32_t x, int32_t y, bool first) {
    ModifyToolState& s = ModifyTool();
    // Full-volume scope runs only from the Apply button.
    if (s.scope != ModifyScope::CurrentSlice) return;
    // The press stamps once with an undo snapshot; the stamps of a drag share that snapshot.
    const std::vector<VoxelPoint> stamps =
        first ? std::vector<VoxelPoint>{{x, y}} : PlanDragStamps({s.lastStampX, s.lastStampY}, {x, y});
    if (stamps.empty()) return;  // too close to the last stamp
    // Only the press stamp pushes undo; the stamps of later moves pass false.
    for (const VoxelPoint& p : stamps) ModifyClick(p.x, p.y, first);
    // The stored point is the pointer position, which is where the next move's stamp plan starts.
    s.lastStampX = x;
    s.lastStampY = y;
    volume::RepaintViewer();
}

void ModifyApplyPressed() {
    const volume::Volume& vol = volume::CurrentVolume();
    // The slice centre serves as the stamp position when the scope is current slice.
    ModifyClick(vol.width / 2, vol.height / 2, true);
    volume::RepaintViewer();
}

}  // namespace tools
