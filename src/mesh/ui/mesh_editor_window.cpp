/*
 * Hosts the VTK view of the group meshes and links it to the mesh store. The constructor fills
 * ViewHooks with callbacks into this window and the destructor empties them, so store operations
 * reach the view only while it exists. An event filter on the render widget turns mouse input into
 * camera rotation, panning and zoom. In scissor mode it records an outline over a frozen picture
 * of the view and passes it, with the camera matrices, to ApplyScissor. actors_ and actorVisible_
 * run parallel to the store's group meshes. The tool window is created on demand and shares the
 * MeshToolsPanel state.
 */
#include "mesh/ui/mesh_editor_window.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVTKOpenGLNativeWidget.h>
#include <QWheelEvent>

#include <vtkCamera.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>

#include "mesh/mesh_store.h"
#include "mesh/ui/mesh_control_window.h"
#include "volume/volume_state.h"

namespace mesh::ui {

// The still picture of the view with the outline being drawn over it.
class ScissorOverlay : public QWidget {
public:
    // Holds references to the window's picture and outline rather than copies, so each repaint
    // shows the outline as it grows. Mouse events pass through to the render widget beneath it,
    // and it starts hidden.
    ScissorOverlay(QWidget* parent, const QImage& backdrop, const std::vector<ScreenPoint>& outline)
        : QWidget(parent), backdrop_(backdrop), outline_(outline) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(rect(), backdrop_);
        // With a single point only the picture is drawn; from two points on, the outline is drawn
        // open as a polyline, while InsideOutline treats it as closed.
        if (outline_.size() < 2) return;
        QPolygon line;
        for (const ScreenPoint& s : outline_) line << QPoint(s.x, s.y);
        p.setPen(QPen(QColor(255, 0, 0), 2));
        p.drawPolyline(line);
    }

private:
    const QImage& backdrop_;
    const std::vector<ScreenPoint>& outline_;
};

MeshEditorWindow::MeshEditorWindow() {
    setObjectName("MeshEditorWindow");
    setWindowTitle("Mesh Viewer");
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::ArrowCursor);
    move(200, 200);
    resize(600, 600);

    view_ = new QVTKOpenGLNativeWidget(this);
    view_->setFormat(QVTKOpenGLNativeWidget::defaultFormat());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    renderer_ = vtkSmartPointer<vtkRenderer>::New();
    renderWindow_ = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    renderWindow_->AddRenderer(renderer_);
    view_->setRenderWindow(renderWindow_);
    // The window turns the camera itself: VTK's own interaction never sees the mouse.
    view_->installEventFilter(this);
    overlay_ = new ScissorOverlay(this, backdrop_, outline_);

    // The hooks are overwritten, not chained, and openViewer is neither set here nor cleared in
    // the destructor.
    MeshViewHooks& hooks = ViewHooks();
    hooks.rebuildActors = [this] { RebuildMeshActors(); };
    hooks.refreshActor = [this](int32_t g) { RefreshGroupActor(g); };
    hooks.labelsChanged = [this] {
        if (tools_) tools_->UpdateLabels();
    };
    hooks.render = [this] { RenderView(); };
    hooks.undoAvailable = [this](bool on) {
        if (tools_) tools_->SetUndoEnabled(on);
    };
    hooks.owner = this;
}

MeshEditorWindow::~MeshEditorWindow() {
    MeshViewHooks& hooks = ViewHooks();
    hooks.rebuildActors = nullptr;
    hooks.refreshActor = nullptr;
    hooks.labelsChanged = nullptr;
    hooks.render = nullptr;
    hooks.undoAvailable = nullptr;
    hooks.owner = nullptr;
    renderer_->RemoveAllViewProps();
}

// Expects g to index an existing mesh, which both callers check first. colorIndex wraps modulo the
// palette size; a group the volume does not know keeps VTK's default colour.
vtkSmartPointer<vtkActor> MeshEditorWindow::MakeActor(int32_t g) const {
    const auto& meshes = Meshes().groupMeshes;
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(meshes[size_t(g)]);
    mapper->ScalarVisibilityOff();
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    const volume::Volume& v = volume::CurrentVolume();
    if (v.ValidGroup(g)) {
        const volume::Rgb c = volume::GroupPalette[v.groups[size_t(g)].colorIndex % volume::GroupPalette.size()];
        actor->GetProperty()->SetColor(c.r / 255.0, c.g / 255.0, c.b / 255.0);
    }
    actor->GetProperty()->SetOpacity(1.0);
    return actor;
}

// Replaces every actor. Visibility comes from the tool window's check box for each row it has,
// otherwise it is true, so meshes without a row, or with no tool window yet, are shown. A null
// mesh keeps a null slot so indexes stay aligned with groupMeshes.
void MeshEditorWindow::RebuildMeshActors() {
    renderer_->RemoveAllViewProps();
    actors_.clear();
    actorVisible_.clear();
    const auto& meshes = Meshes().groupMeshes;
    for (size_t i = 0; i < meshes.size(); ++i) {
        const bool visible = tools_ && int(i) < tools_->RowCount() ? tools_->GroupChecked(int(i)) : true;
        actors_.push_back(meshes[i] ? MakeActor(int32_t(i)) : nullptr);
        actorVisible_.push_back(visible);
        if (visible && actors_.back()) renderer_->AddActor(actors_.back());
    }
}

// Swaps one actor in place and keeps its visibility. A group with no recorded visibility gets an
// actor, but it is not added to the renderer.
void MeshEditorWindow::RefreshGroupActor(int32_t g) {
    const auto& meshes = Meshes().groupMeshes;
    if (g < 0 || size_t(g) >= meshes.size() || !meshes[size_t(g)]) return;
    if (size_t(g) < actors_.size() && actors_[size_t(g)]) renderer_->RemoveActor(actors_[size_t(g)]);
    if (actors_.size() <= size_t(g)) actors_.resize(size_t(g) + 1);
    actors_[size_t(g)] = MakeActor(g);
    if (size_t(g) < actorVisible_.size() && actorVisible_[size_t(g)]) renderer_->AddActor(actors_[size_t(g)]);
}

// Rebuilds the renderer's actor list from scratch instead of adding or removing one actor, then
// renders.
void MeshEditorWindow::SetGroupVisible(int32_t g, bool visible) {
    if (g < 0 || size_t(g) >= actorVisible_.size()) return;
    actorVisible_[size_t(g)] = visible;
    renderer_->RemoveAllViewProps();
    for (size_t i = 0; i < actors_.size(); ++i)
        if (actors_[i] && i < actorVisible_.size() && actorVisible_[i]) renderer_->AddActor(actors_[i]);
    RenderView();
}

void MeshEditorWindow::RenderView() {
    // Resets the near and far planes before every render so that moved or replaced meshes are not
    // clipped by the old range.
    renderer_->ResetCameraClippingRange();
    renderWindow_->Render();
    view_->update();
}

// Also ends an unfinished drawing: clearing drawing_ makes later mouse moves and the release do
// nothing.
void MeshEditorWindow::DropOutline() {
    drawing_ = false;
    outline_.clear();
    backdrop_ = QImage();
    overlay_->hide();
}

CameraPose MeshEditorWindow::Camera() const {
    vtkCamera* c = renderer_->GetActiveCamera();
    CameraPose pose;
    c->GetPosition(pose.position.data());
    c->GetFocalPoint(pose.focalPoint.data());
    c->GetViewUp(pose.viewUp.data());
    return pose;
}

void MeshEditorWindow::SetCamera(const CameraPose& pose) {
    vtkCamera* c = renderer_->GetActiveCamera();
    c->SetPosition(pose.position.data());
    c->SetFocalPoint(pose.focalPoint.data());
    c->SetViewUp(pose.viewUp.data());
    // Keeps view-up perpendicular to the viewing direction after the pose was changed.
    c->OrthogonalizeViewUp();
    RenderView();
}

ScissorView MeshEditorWindow::CurrentScissorView() const {
    ScissorView sv;
    vtkCamera* c = renderer_->GetActiveCamera();
    vtkMatrix4x4* view = c->GetModelViewTransformMatrix();
    // Element (r,k) goes to index 4*r+k, the row-major layout ProjectPoint multiplies with; the
    // projection uses the renderer's aspect ratio and a depth range of -1 to 1.
    vtkMatrix4x4* projection = c->GetProjectionTransformMatrix(renderer_->GetTiledAspectRatio(), -1, 1);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            sv.view[4 * r + k] = view->GetElement(r, k);
            sv.projection[4 * r + k] = projection->GetElement(r, k);
        }
    // The outline is in the widget's pixels.
    sv.width = view_->width();
    sv.height = view_->height();
    return sv;
}

void MeshEditorWindow::ScissorPress(const QPoint& p) {
    // Renders first so the captured frame matches the current camera, then lays the overlay
    // exactly over the render widget.
    outline_.assign(1, ScreenPoint{p.x(), p.y()});
    drawing_ = true;
    RenderView();
    backdrop_ = view_->grabFramebuffer();
    overlay_->setGeometry(view_->geometry());
    overlay_->show();
    overlay_->raise();
    overlay_->update();
}

void MeshEditorWindow::ScissorMove(const QPoint& p) {
    const int dx = outline_.empty() ? 0 : p.x() - outline_.back().x;
    const int dy = outline_.empty() ? 0 : p.y() - outline_.back().y;
    // Skips points within about 1.7 pixels of the last one: a move of (1,1) gives 2 and is
    // dropped, while (2,0) gives 4 and is added.
    if (outline_.empty() || dx * dx + dy * dy > 3) outline_.push_back({p.x(), p.y()});
    overlay_->update();
}

void MeshEditorWindow::ScissorRelease() {
    drawing_ = false;
    uint8_t targets = 0;
    // Only the first 8 groups can be targets, one bit each: checked rows 0 and 2 give targets
    // 0b101, which is 5.
    for (int g = 0; g < 8; ++g)
        if (tools_ && tools_->GroupChecked(g)) targets |= uint8_t(1u << g);
    // ApplyScissor repeats these checks and also requires at least one point on the picture.
    if (outline_.size() > 2 && targets != 0) ApplyScissor(CurrentScissorView(), outline_, targets);
    DropOutline();
    RenderView();
}

bool MeshEditorWindow::eventFilter(QObject* watched, QEvent* event) {
    // Events of any other watched object go to the base class; for the render widget every mouse
    // and wheel event is handled here.
    if (watched != view_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // A double click starts a drag or an outline just like a single press.
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            if (panel_.mode == MeshToolMode::Scissor) ScissorPress(e->pos());
            else {
                rotating_ = true;
                lastRotate_ = e->pos();
            }
        } else if (e->button() == Qt::MiddleButton) {
            panning_ = true;
            lastPan_ = e->pos();
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // A left press sets either drawing_ or rotating_, never both; panning can run beside
        // either.
        if (drawing_) ScissorMove(e->pos());
        if (rotating_) {
            const QPoint d = e->pos() - lastRotate_;
            lastRotate_ = e->pos();
            // Each move applies only the change since the previous event, then stores the new
            // position.
            SetCamera(RotateCamera(Camera(), d.x(), d.y()));
        }
        if (panning_) {
            const QPoint d = e->pos() - lastPan_;
            lastPan_ = e->pos();
            SetCamera(PanCamera(Camera(), d.x(), d.y()));
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            rotating_ = false;
            // A left release always ends rotation; the cut runs only if an outline is being drawn.
            if (drawing_) ScissorRelease();
        } else if (e->button() == Qt::MiddleButton) {
            panning_ = false;
        }
        return true;
    }
    case QEvent::Wheel:
        // Zooms by the wheel's vertical angle delta; horizontal scrolling is ignored.
        SetCamera(ZoomCamera(Camera(), static_cast<QWheelEvent*>(event)->angleDelta().y()));
        return true;
    default: return QWidget::eventFilter(watched, event);
    }
}

// A resize changes the size the outline was measured in, so any outline and frozen picture are
// dropped.
void MeshEditorWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    DropOutline();
}

void MeshEditorWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closing only hides the tool window here; it is this window's child and is deleted along with
    // it.
    if (tools_) tools_->hide();
}

void MeshEditorWindow::CreateTools() {
    // Created once; later calls keep the existing tool window.
    if (!tools_) tools_ = new MeshControlWindow(this);
}

}  // namespace mesh::ui
