#pragma once
// The mesh store: one surface per mask group, the copy of them taken after each completed
// operation (what "Mesh (Edit)" reopens), the triangle counts shown per group, and the 32-deep
// mesh undo. Everything here works without a window; the mesh viewer plugs its actors, labels
// and render in through ViewHooks() while it is open. Window thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "mesh/mask_mesher.h"
#include "platform/message_box.h"

namespace mesh {

// One undo step: deep copies of the captured group meshes (null = not captured) and, for a
// full snapshot, the whole editMask.
struct MeshUndoEntry {
    std::vector<MeshPtr> meshes;
    std::vector<uint8_t> mask;
};
inline constexpr size_t MeshUndoDepth = 32;

struct MeshState {
    std::vector<MeshPtr> groupMeshes;    // by mask-group position
    std::vector<MeshPtr> savedMeshes;    // deep copies, never null
    std::vector<int32_t> triangleCounts; // parallel to groupMeshes, as last counted
    std::deque<MeshUndoEntry> undo;      // oldest first
};
MeshState& Meshes();
// Drops every mesh, saved copy and undo step (hooks stay).
void ResetMeshState();

// What the mesh viewer provides while it is open. Empty functions are skipped.
struct MeshViewHooks {
    std::function<void()> rebuildActors;              // every group mesh was replaced
    std::function<void(int32_t group)> refreshActor;  // one group mesh was replaced
    std::function<void()> labelsChanged;              // triangle counts were recounted
    std::function<void()> render;                     // show the new meshes, camera unchanged
    std::function<void(bool enabled)> undoAvailable;
    std::function<void(bool show)> openViewer;        // create (hidden) or show the viewer
    platform::WindowHandle owner = nullptr;           // owner of the operations' messages
};
MeshViewHooks& ViewHooks();

// "Liver: 10234 tris"
std::string TriangleLabelText(const std::string& groupName, int32_t triangles);

// Rebuilds every group mesh from the editMask (one per mask group; an empty group gives a mesh
// without polygons), then the viewer's actors and labels.
void GenerateGroupMeshes();
// Recounts the triangles of every mesh and tells the viewer.
void UpdateTriangleLabels();
// Replaces the saved meshes with deep copies of the group meshes.
void SaveMeshCopy();
// Group snapshot (mesh g) and full snapshot (all meshes and the editMask), capped at 32 steps.
void PushGroupUndo(int32_t group);
void PushFullUndo();
// A full snapshot with the editMask as it was before a change already made.
void PushFullUndo(std::vector<uint8_t> maskBefore);
// Restores the newest undo step (mask too, for a full snapshot); false when there is none.
// The saved meshes are left alone.
bool UndoMeshEdit();

// Per-group operations; each pushes a group snapshot first and returns whether the mesh changed.
// Invalid groups do nothing.
// reduction: fraction 0..1 (values above 0.99 are clamped; 0 or less does nothing).
bool SimplifyGroupByPercent(int32_t group, double reduction);
// Does nothing unless 0 < maxTriangles < current count. A result without polygons keeps the old
// mesh; a failure shows "Simplify (max triangles)".
bool SimplifyGroupToTriangles(int32_t group, int32_t maxTriangles);
// iterations below 1 do nothing. Reports the result in a "Smoothing" message when `report` is set
// (the Mesh Tools window); a routine's steps run unattended and pass false.
bool SmoothGroupMesh(int32_t group, int32_t iterations, bool report = true);
// Does nothing unless holeSize > 0.
bool FillGroupMeshHoles(int32_t group, double holeSize);

// Whether there is one saved mesh per mask group (what "Mesh (Edit)" needs).
bool SavedMeshesMatchGroups();
// Replaces every group mesh by a copy of its saved mesh and rebuilds the actors.
void RestoreSavedMeshes();

}  // namespace mesh
