/*
 * Holds the process-wide mesh state in function-local statics: one mesh per group, a saved copy of
 * them, triangle counts and a bounded undo stack. It also performs every group mesh edit on that
 * state. Each edit checks the group, pushes an undo entry that copies the group's mesh and swaps
 * in the filter's result. It then refreshes the labels, renders and replaces the saved copy. The
 * viewer is reached through optional MeshViewHooks, each checked before use, so this code also
 * runs without a window.
 */
#include "mesh/mesh_store.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "mesh/mesh_filters.h"
#include "volume/volume_state.h"

namespace mesh {
namespace {

bool ValidMesh(int32_t g) {
    const auto& meshes = Meshes().groupMeshes;
    return g >= 0 && size_t(g) < meshes.size() && meshes[size_t(g)] != nullptr;
}

std::string GroupName(int32_t g) {
    const volume::Volume& v = volume::CurrentVolume();
    return v.ValidGroup(g) ? v.groups[size_t(g)].name : std::string();
}

void Render() {
    if (ViewHooks().render) ViewHooks().render();
}

void SignalUndo() {
    if (ViewHooks().undoAvailable) ViewHooks().undoAvailable(!Meshes().undo.empty());
}

void PushEntry(MeshUndoEntry entry) {
    auto& undo = Meshes().undo;
    undo.push_back(std::move(entry));
    while (undo.size() > MeshUndoDepth) undo.pop_front();
    SignalUndo();
}

// Puts a new mesh into slot g and lets the viewer show it.
void ReplaceMesh(int32_t g, MeshPtr mesh) {
    MeshState& s = Meshes();
    // g must already be in range; the callers check this with ValidMesh first.
    s.groupMeshes[size_t(g)] = std::move(mesh);
    if (ViewHooks().refreshActor) ViewHooks().refreshActor(g);
}

// What every completed operation ends with.
void CommonTail(int32_t g, MeshPtr mesh) {
    ReplaceMesh(g, std::move(mesh));
    UpdateTriangleLabels();
    Render();
    SaveMeshCopy();
}

}  // namespace

MeshState& Meshes() {
    static MeshState state;
    return state;
}

// Assigning a fresh MeshState clears meshes, saved copies, counts and undo; the view hooks are
// kept.
void ResetMeshState() { Meshes() = MeshState{}; }

MeshViewHooks& ViewHooks() {
    static MeshViewHooks hooks;
    return hooks;
}

std::string TriangleLabelText(const std::string& groupName, int32_t triangles) {
    return groupName + ": " + std::to_string(triangles) + " tris";
}

void GenerateGroupMeshes() {
    const volume::Volume& v = volume::CurrentVolume();
    // A mask whose size does not match width×height×depth is ignored and the existing meshes stay.
    if (v.editMask.empty() || v.editMask.size() != v.SliceSize() * size_t(v.depth)) return;
    MaskGrid grid{v.editMask.data(), v.width, v.height, v.depth, {v.spacingX, v.spacingY, v.spacingZ}};
    MeshState& s = Meshes();
    s.groupMeshes.clear();
    // The result holds one mesh for each group from 0 to GroupCount−1, and the slots line up with
    // group numbers.
    s.groupMeshes = MeshMaskGroups(grid, v.GroupCount());
    if (ViewHooks().rebuildActors) ViewHooks().rebuildActors();
    UpdateTriangleLabels();
    Render();
}

void UpdateTriangleLabels() {
    MeshState& s = Meshes();
    // Counts run parallel to groupMeshes; a null slot counts 0.
    s.triangleCounts.assign(s.groupMeshes.size(), 0);
    for (size_t i = 0; i < s.groupMeshes.size(); ++i)
        if (s.groupMeshes[i]) s.triangleCounts[i] = int32_t(s.groupMeshes[i]->GetNumberOfPolys());
    if (ViewHooks().labelsChanged) ViewHooks().labelsChanged();
}

void SaveMeshCopy() {
    MeshState& s = Meshes();
    s.savedMeshes.clear();
    // Deep copies keep later edits from changing the saved set; CopyMesh turns a null slot into an
    // empty mesh.
    for (const MeshPtr& m : s.groupMeshes) s.savedMeshes.push_back(CopyMesh(m));
}

void PushGroupUndo(int32_t group) {
    if (!ValidMesh(group)) return;
    MeshUndoEntry entry;
    // The entry is sized to all groups but only this group's slot is filled, so undo replaces only
    // that mesh.
    entry.meshes.resize(Meshes().groupMeshes.size());
    entry.meshes[size_t(group)] = CopyMesh(Meshes().groupMeshes[size_t(group)]);
    PushEntry(std::move(entry));
}

void PushFullUndo() { PushFullUndo(volume::CurrentVolume().editMask); }

void PushFullUndo(std::vector<uint8_t> maskBefore) {
    MeshUndoEntry entry;
    // A full entry copies every mesh, keeps null slots as null and stores the mask as it was
    // before the edit.
    for (const MeshPtr& m : Meshes().groupMeshes) entry.meshes.push_back(m ? CopyMesh(m) : nullptr);
    entry.mask = std::move(maskBefore);
    PushEntry(std::move(entry));
}

bool UndoMeshEdit() {
    MeshState& s = Meshes();
    if (s.undo.empty()) return false;
    MeshUndoEntry entry = std::move(s.undo.back());
    s.undo.pop_back();
    volume::Volume& v = volume::CurrentVolume();
    // The mask is restored only when its size matches the current mask; otherwise only the meshes
    // come back.
    if (!entry.mask.empty() && entry.mask.size() == v.editMask.size()) {
        volume::CoverUndoSlices(0, v.depth);  // as for any write the viewer's undo did not see
        v.editMask = std::move(entry.mask);
        volume::RepaintViewer();
    }
    for (size_t i = 0; i < entry.meshes.size() && i < s.groupMeshes.size(); ++i)
        if (entry.meshes[i] && s.groupMeshes[i]) ReplaceMesh(int32_t(i), CopyMesh(entry.meshes[i]));
    UpdateTriangleLabels();
    SignalUndo();
    Render();
    return true;
}

bool SimplifyGroupByPercent(int32_t group, double reduction) {
    if (!ValidMesh(group) || !(reduction > 0.0)) return false;
    PushGroupUndo(group);
    // The reduction is capped at 0.99 here, and DecimateMesh clamps it again.
    CommonTail(group, DecimateMesh(Meshes().groupMeshes[size_t(group)], std::min(reduction, 0.99)));
    return true;
}

bool SimplifyGroupToTriangles(int32_t group, int32_t maxTriangles) {
    if (maxTriangles <= 0 || !ValidMesh(group)) return false;
    const int64_t current = Meshes().groupMeshes[size_t(group)]->GetNumberOfPolys();
    // Nothing is done when the mesh is already within the limit, e.g. 5000 triangles with a limit
    // of 8000, so no undo entry is pushed.
    if (current <= 0 || maxTriangles >= current) return false;
    try {
        const double reduction = ReductionForTriangleLimit(current, maxTriangles);
        // The undo entry is pushed before decimating, so it stays on the stack even when the
        // result is rejected below.
        PushGroupUndo(group);
        MeshPtr result = DecimateMesh(Meshes().groupMeshes[size_t(group)], reduction);
        // An empty result is not swapped in; the old mesh stays shown.
        if (!result || result->GetNumberOfPolys() == 0) return false;
        CommonTail(group, std::move(result));
        return true;
    } catch (const std::exception& e) {
        const std::string what = e.what();
        platform::ShowMessage(ViewHooks().owner, what.empty() ? "Mesh simplification failed." : what,
                              "Simplify (max triangles)", platform::MessageIcon::Error);
    } catch (...) {
        platform::ShowMessage(ViewHooks().owner, "Mesh simplification failed.", "Simplify (max triangles)",
                              platform::MessageIcon::Error);
    }
    return false;
}

bool SmoothGroupMesh(int32_t group, int32_t iterations, bool report) {
    if (!ValidMesh(group) || iterations < 1) return false;
    PushGroupUndo(group);
    // The timing covers only the filter and the swap.
    const auto start = std::chrono::steady_clock::now();
    ReplaceMesh(group, SmoothMesh(Meshes().groupMeshes[size_t(group)], iterations));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The count is read after the swap, so it describes the smoothed mesh.
    const int64_t triangles = Meshes().groupMeshes[size_t(group)]->GetNumberOfPolys();
    if (report)
        platform::ShowMessage(ViewHooks().owner,
                              "Smoothed group " + GroupName(group) + " with " + std::to_string(iterations) +
                                  " iterations\nTriangles: " + std::to_string(triangles) +
                                  "\nTime: " + std::to_string(ms.count()) + " ms",
                              "Smoothing");
    // These are the same final steps as CommonTail, done here so the report can come first.
    UpdateTriangleLabels();
    Render();
    SaveMeshCopy();
    return true;
}

bool FillGroupMeshHoles(int32_t group, double holeSize) {
    if (!ValidMesh(group) || !(holeSize > 0.0)) return false;
    PushGroupUndo(group);
    CommonTail(group, FillMeshHoles(Meshes().groupMeshes[size_t(group)], holeSize));
    return true;
}

bool SavedMeshesMatchGroups() {
    const int32_t groups = volume::CurrentVolume().GroupCount();
    // True only when there is one saved copy per current group; zero groups gives false.
    return groups > 0 && Meshes().savedMeshes.size() == size_t(groups);
}

void RestoreSavedMeshes() {
    MeshState& s = Meshes();
    s.groupMeshes.clear();
    // The saved meshes are copied again so later edits leave them unchanged; the whole actor set
    // is rebuilt because every slot changes.
    for (const MeshPtr& m : s.savedMeshes) s.groupMeshes.push_back(CopyMesh(m));
    if (ViewHooks().rebuildActors) ViewHooks().rebuildActors();
    UpdateTriangleLabels();
    Render();
}

}  // namespace mesh
