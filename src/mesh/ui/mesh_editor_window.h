#pragma once
// The mesh viewer ("Mesh Viewer"): the group meshes in a VTK view, turned with the mouse, and the
// scissor's outline drawn over a still picture of the view. Its tool window is MeshControlWindow.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <vtkActor.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <vector>

#include "mesh/mesh_camera.h"
#include "mesh/mesh_tools_panel.h"
#include "mesh/scissor.h"

class QVTKOpenGLNativeWidget;

namespace mesh::ui {

class MeshControlWindow;
class ScissorOverlay;

class MeshEditorWindow : public QWidget {
public:
    MeshEditorWindow();
    ~MeshEditorWindow() override;

    vtkRenderer* Renderer() const { return renderer_; }
    vtkGenericOpenGLRenderWindow* RenderWindow() const { return renderWindow_; }
    QVTKOpenGLNativeWidget* View() const { return view_; }
    MeshControlWindow* Tools() const { return tools_; }
    MeshToolsPanel& Panel() { return panel_; }
    // Adds the tool window (once), its boxes checked as the actors are shown.
    void CreateTools();

    // One actor per group mesh in the group's colour; shown unless its check box is cleared.
    void RebuildMeshActors();
    // A new actor on group g's current mesh, shown when its visibility bit is set.
    void RefreshGroupActor(int32_t g);
    // Check box g: shows or hides group g (and makes it a scissor target or not).
    void SetGroupVisible(int32_t g, bool visible);
    const std::vector<vtkSmartPointer<vtkActor>>& Actors() const { return actors_; }
    const std::vector<bool>& ActorVisibility() const { return actorVisible_; }
    // Resets the clipping range and renders, camera unchanged.
    void RenderView();
    // Drops the scissor's outline and backdrop (Visualize, Scissor, resize).
    void DropOutline();

    CameraPose Camera() const;
    void SetCamera(const CameraPose& pose);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    vtkSmartPointer<vtkActor> MakeActor(int32_t g) const;
    void ScissorPress(const QPoint& p);
    void ScissorMove(const QPoint& p);
    void ScissorRelease();
    ScissorView CurrentScissorView() const;

    QVTKOpenGLNativeWidget* view_ = nullptr;
    ScissorOverlay* overlay_ = nullptr;
    QPointer<MeshControlWindow> tools_;
    vtkSmartPointer<vtkRenderer> renderer_;
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> renderWindow_;
    std::vector<vtkSmartPointer<vtkActor>> actors_;
    std::vector<bool> actorVisible_;
    MeshToolsPanel panel_;
    bool rotating_ = false, panning_ = false, drawing_ = false;
    QPoint lastRotate_, lastPan_;
    std::vector<ScreenPoint> outline_;
    QImage backdrop_;
};

}  // namespace mesh::ui
