#include "volume/volume_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/two_threads.h"
#include "volume/document.h"
#include "volume/view_geometry.h"

namespace volume {
namespace {

// Truncates toward zero into the int32 range.
int32_t TruncToInt32(float v) {
    if (!(v > -2147483648.0f)) return std::numeric_limits<int32_t>::min();
    if (!(v < 2147483648.0f)) return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

// The span of a big volume on both cores (one that was not handed over is scanned whole).
ValueSpan VoxelSpan(const float* data, size_t n) {
    if (n < (size_t(4) << 20)) return ValueSpanOf(data, n);
    ValueSpan halves[2];
    const size_t middle = n / 2;
    platform::RunOnTwoThreads([&](int part) {  // cannot fail: the parts only read
        halves[part] = part == 0 ? ValueSpanOf(data + middle, n - middle) : ValueSpanOf(data, middle);
    });
    halves[0].Add(halves[1]);
    return halves[0];
}

void ClampGroupScroll() {
    ViewerState& vs = Viewer();
    const int32_t maxScroll = std::max(0, CurrentVolume().GroupCount() - GroupRowsShown);
    vs.groupScroll = std::clamp(vs.groupScroll, 0, maxScroll);
}

}  // namespace

Volume& CurrentVolume() {
    static Volume volume;
    return volume;
}

ViewerState& Viewer() {
    static ViewerState state;
    return state;
}

UndoStack& UndoHistory() {
    static UndoStack stack;
    return stack;
}

std::mutex& VolumeChangeMutex() {
    static std::mutex mutex;
    return mutex;
}

ChangeHooks& Hooks() {
    static ChangeHooks hooks;
    return hooks;
}

void RepaintViewer() {
    if (Hooks().repaintViewer) Hooks().repaintViewer();
}

void ResetVolumeState() {
    CurrentVolume() = Volume{};
    Viewer() = ViewerState{};
    UndoHistory().Clear();
    CurrentDocument() = Document{};
}

bool SetVolume(VolumeData data) {
    if (data.width < 0 || data.height < 0 || data.depth < 0) return false;
    const uint64_t count = uint64_t(data.width) * uint64_t(data.height) * uint64_t(data.depth);
    if (!data.voxels.empty() && data.voxels.size() != count) return false;

    std::lock_guard lock(VolumeChangeMutex());
    Volume& v = CurrentVolume();
    // A zoom and pan chosen for other slice dimensions could show an empty view or a corner of
    // the new image: a volume of other dimensions starts with the opening view.
    if (data.width != v.width || data.height != v.height) ResetZoomAndPan(Viewer(), data.width, data.height);
    v.width = data.width;
    v.height = data.height;
    v.depth = data.depth;
    v.minValue = data.minValue;
    v.maxValue = data.maxValue;
    v.rescaleSlope = data.rescaleSlope;
    v.rescaleIntercept = data.rescaleIntercept;
    v.spacingX = data.spacingX;
    v.spacingY = data.spacingY;
    v.spacingZ = data.spacingZ;
    v.orientation = data.orientation;
    v.voxels = std::move(data.voxels);
    v.editMask = std::move(data.mask);
    v.editMask.resize(v.voxels.empty() ? 0 : count, 0);
    v.groups = std::move(data.groups);
    if (v.groups.size() > size_t(MaxMaskGroups)) v.groups.resize(MaxMaskGroups);
    Viewer().currentSlice = 0;
    UndoHistory().Clear();
    ClampGroupScroll();

    if (!v.voxels.empty()) {
        const ValueSpan span = data.voxelSpan ? *data.voxelSpan : VoxelSpan(v.voxels.data(), v.voxels.size());
        v.dataMin = span.Empty() ? 0 : TruncToInt32(span.lo);
        v.dataMax = span.Empty() ? 0 : TruncToInt32(span.hi);
    }
    return true;
}

void PushUndoSnapshot() {
    const Volume& v = CurrentVolume();
    UndoHistory().Push(v.editMask, v.groups);
}

bool Undo() {
    UndoSnapshot snapshot;
    if (!UndoHistory().Pop(snapshot)) return false;
    Volume& v = CurrentVolume();
    // Snapshots are cleared when a volume is installed, so a size mismatch cannot arise from the
    // program's own use; should one appear, the snapshot is dropped rather than misapplied.
    // Restored in place (a refused snapshot leaves the mask as it was): a fresh copy of a big mask
    // would cost more in first touches of its pages than the decoding.
    if (!RestoreMask(snapshot, v.editMask)) return false;
    v.groups = std::move(snapshot.groups);
    ClampGroupScroll();
    RepaintViewer();
    if (Hooks().regenerateMeshes) Hooks().regenerateMeshes();
    return true;
}

namespace {

// Mask bytes of slices z0..z1-1 cut to the volume, as (offset, size); the whole mask when it is
// not one byte per voxel.
std::pair<size_t, size_t> SliceBytes(int32_t z0, int32_t z1) {
    const Volume& v = CurrentVolume();
    const size_t slice = v.SliceSize();
    if (v.depth < 0 || v.editMask.size() != slice * size_t(v.depth)) return {0, v.editMask.size()};
    z0 = std::clamp(z0, 0, v.depth);
    z1 = std::clamp(z1, z0, v.depth);
    return {size_t(z0) * slice, size_t(z1 - z0) * slice};
}

}  // namespace

void PushSliceUndoSnapshot(int32_t z0, int32_t z1) {
    const Volume& v = CurrentVolume();
    const auto [offset, size] = SliceBytes(z0, z1);
    UndoHistory().PushPart(v.editMask, v.groups, offset, size);
}

void CoverUndoSlices(int32_t z0, int32_t z1) {
    const auto [offset, size] = SliceBytes(z0, z1);
    UndoHistory().Cover(CurrentVolume().editMask, offset, size);
}

bool CreateMaskGroup(const std::string& name, uint8_t colorIndex) {
    Volume& v = CurrentVolume();
    if (v.GroupCount() >= MaxMaskGroups || name.empty() || colorIndex >= GroupPalette.size()) return false;
    v.groups.push_back({name, colorIndex, true});
    MarkModified();
    return true;
}

void EditMaskGroup(int32_t position, const std::string& name, uint8_t colorIndex) {
    Volume& v = CurrentVolume();
    if (!v.ValidGroup(position) || name.empty() || colorIndex >= GroupPalette.size()) return;
    v.groups[position].name = name;
    v.groups[position].colorIndex = colorIndex;
    MarkModified();
}

void RemoveMaskGroup(int32_t k) {
    Volume& v = CurrentVolume();
    if (!v.ValidGroup(k)) return;
    // Keep bits below k, drop bit k, move the bits above it down by one.
    const uint8_t low = uint8_t((1u << k) - 1u);
    // Pushes nothing, but undoing the last edit must bring back the group with its voxels.
    UndoHistory().Cover(v.editMask, 0, v.editMask.size());
    for (uint8_t& m : v.editMask) m = uint8_t(((m >> 1) & ~low) | (m & low));
    v.groups.erase(v.groups.begin() + k);

    ViewerState& vs = Viewer();
    vs.selectedGroup = v.groups.empty() ? 0 : std::min(v.GroupCount(), vs.selectedGroup);
    ClampGroupScroll();
    MarkModified();
    RepaintViewer();
}

void ToggleGroupVisibility(int32_t position) {
    Volume& v = CurrentVolume();
    if (!v.ValidGroup(position)) return;
    v.groups[position].visible = !v.groups[position].visible;
    RepaintViewer();
    if (Hooks().regenerateMeshes) Hooks().regenerateMeshes();
}

void SelectGroup(int32_t position) {
    if (CurrentVolume().ValidGroup(position)) Viewer().selectedGroup = position + 1;
}

void CycleGroupSelection() {
    const int32_t count = CurrentVolume().GroupCount();
    if (count == 0) return;
    ViewerState& vs = Viewer();
    vs.selectedGroup = (vs.selectedGroup >= 1 && vs.selectedGroup < count) ? vs.selectedGroup + 1 : 1;
    const int32_t row = vs.selectedGroup - 1;
    if (row < vs.groupScroll) vs.groupScroll = row;
    if (row >= vs.groupScroll + GroupRowsShown) vs.groupScroll = row - GroupRowsShown + 1;
    ClampGroupScroll();
}

std::vector<int> OfferedColours(const std::vector<uint8_t>& colours, int32_t editing) {
    std::vector<int> offered;
    for (int c = 0; c < int(GroupPalette.size()); ++c) {
        bool used = false;
        bool own = false;
        for (size_t i = 0; i < colours.size(); ++i) {
            if (colours[i] != c) continue;
            if (int32_t(i) == editing) own = true;
            else used = true;
        }
        // Another group may share the edited group's colour (routine groups can produce that):
        // the group keeps being offered its own.
        if (!used || own) offered.push_back(c);
    }
    return offered;
}

std::vector<int32_t> ResolveRoutineGroups(const RoutineGroupList& routineGroups) {
    Volume& v = CurrentVolume();
    std::vector<int32_t> result(routineGroups.size(), -1);
    std::vector<bool> claimed(v.groups.size(), false);
    for (size_t r = 0; r < routineGroups.size(); ++r) {
        const RoutineGroup& rg = routineGroups[r];
        int32_t taken = -1;
        for (size_t g = 0; g < v.groups.size() && taken < 0; ++g)
            if (!claimed[g] && v.groups[g].name == rg.name) taken = int32_t(g);
        for (size_t g = 0; g < v.groups.size() && taken < 0; ++g)
            if (!claimed[g] && v.groups[g].visible && v.groups[g].colorIndex == rg.colorIndex) taken = int32_t(g);
        if (taken < 0 && v.GroupCount() < MaxMaskGroups) {
            v.groups.push_back({});
            claimed.push_back(false);
            taken = v.GroupCount() - 1;
        }
        if (taken < 0) continue;
        v.groups[taken] = {rg.name, rg.colorIndex, true};
        claimed[taken] = true;
        result[r] = taken;
    }
    return result;
}

int32_t VisibleSelectedGroup() {
    const Volume& vol = CurrentVolume();
    const int32_t k = Viewer().UsableSelection(vol.GroupCount());
    return k >= 0 && vol.groups[size_t(k)].visible ? k : -1;
}

uint64_t CountGroupVoxels(const std::vector<uint8_t>& mask, int32_t g) {
    if (g < 0 || g >= MaxMaskGroups) return 0;
    const uint8_t bit = uint8_t(1u << g);
    uint64_t count = 0;
    for (uint8_t m : mask) count += (m & bit) ? 1 : 0;
    return count;
}

}  // namespace volume
