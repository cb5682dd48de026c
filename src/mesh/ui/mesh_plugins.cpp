// Opening the mesh viewer from the slice viewer's buttons, its regenerate request and the auto
// routine's mesh steps.

#include <QPointer>

#include "mesh/mesh_store.h"
#include "mesh/ui/mesh_control_window.h"
#include "mesh/ui/mesh_editor_window.h"
#include "mesh/ui/mesh_plugins.h"
#include "platform/message_box.h"
#include "volume/viewer_plugins.h"
#include "volume/volume_state.h"

namespace mesh::ui {
namespace {

// One viewer serves the whole application, held by a QPointer so it reads null once the window is
// destroyed; every function here goes through it, so a closed and deleted viewer is built again on
// the next open.
QPointer<MeshEditorWindow>& Viewer() {
    static QPointer<MeshEditorWindow> viewer;
    return viewer;
}

void ShowWithTools(MeshEditorWindow* viewer) {
    viewer->show();
    if (viewer->Tools()) viewer->Tools()->show();
    viewer->RenderView();
    viewer->raise();
    viewer->activateWindow();
}

void Regenerate() {
    // Without a viewer nothing is regenerated; opening one generates the meshes anyway.
    if (!Viewer()) return;
    GenerateGroupMeshes();
    UpdateTriangleLabels();
}

}  // namespace

MeshEditorWindow* CurrentMeshViewer() { return Viewer(); }

MeshEditorWindow* OpenMeshViewer(bool show) {
    if (!Viewer()) {
        Viewer() = new MeshEditorWindow();
        // A new viewer starts with an emptied mesh undo; after generation the tool window's undo
        // button is set from whatever the store then holds.
        Meshes().undo.clear();
        GenerateGroupMeshes();
        Viewer()->CreateTools();
        Viewer()->Tools()->SetUndoEnabled(!Meshes().undo.empty());
    }
    if (show) ShowWithTools(Viewer());
    else Viewer()->hide();
    return Viewer();
}

void OpenSavedMeshForEdit() {
    if (!SavedMeshesMatchGroups()) {
        platform::ShowMessage(Viewer().data(),
                              "No saved mesh to edit.\r\nRun Auto mesh steps, or simplify/smooth in the mesh viewer first.",
                              "Mesh (Edit)", platform::MessageIcon::Information);
        return;
    }
    MeshEditorWindow* viewer = OpenMeshViewer(true);
    // Checked again because OpenMeshViewer, for a new viewer, generates the group meshes in
    // between.
    if (SavedMeshesMatchGroups()) RestoreSavedMeshes();
    viewer->raise();
    viewer->activateWindow();
}

void InstallMeshPlugins() {
    volume::ToolPlugins& plugins = volume::Plugins();
    plugins.openMeshNew = [] {
        // Recorded before opening, since OpenMeshViewer makes Viewer() non-null.
        const bool existed = Viewer();
        MeshEditorWindow* viewer = OpenMeshViewer(true);
        if (existed) Regenerate();  // a new viewer has just generated them
        viewer->raise();
    };
    plugins.openMeshEdit = [] { OpenSavedMeshForEdit(); };
    volume::Hooks().regenerateMeshes = [] { Regenerate(); };
    // The auto routine can open the viewer hidden; it is still created with its meshes and tool
    // window.
    ViewHooks().openViewer = [](bool show) { OpenMeshViewer(show); };
}

}  // namespace mesh::ui
