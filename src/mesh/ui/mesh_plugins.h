#pragma once
// The mesh windows as the rest of the application opens them.

namespace mesh::ui {

class MeshEditorWindow;

// Creates the viewer (generating the meshes, emptying the mesh undo, adding the tool window) if
// there is none, and shows or hides it.
MeshEditorWindow* OpenMeshViewer(bool show);
// The open viewer, or null.
MeshEditorWindow* CurrentMeshViewer();
// "Mesh (Edit)": reopens the saved meshes, or says there are none.
void OpenSavedMeshForEdit();
// Plugs the viewer into the slice viewer's "Mesh (New)"/"Mesh (Edit)" buttons, its regenerate
// request and the auto routine's mesh steps. Called once at start-up.
void InstallMeshPlugins();

}  // namespace mesh::ui
