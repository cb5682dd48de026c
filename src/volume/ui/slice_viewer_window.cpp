/*
 * Provides the Qt window for the slice viewer. It paints the slice, the mask-group panel, the tool
 * buttons and the brush outline into an off-screen image, and forwards mouse, wheel and key input,
 * converted to canvas coordinates, to a controller. The controller receives callbacks to repaint
 * and to open the group dialog. Painting and all press, move, wheel and key-press input try the
 * volume-change mutex without waiting and drop the event while a background job holds it. A 200 ms
 * timer drives the controller's Tick, a single-shot timer restores the canvas aspect after
 * resizing, and OpenViewer keeps at most one window open.
 */
#include "volume/ui/slice_viewer_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <mutex>

#include "platform/message_box.h"
#include "platform/system.h"
#include "tools/threshold.h"
#include "volume/slice_render.h"
#include "volume/ui/group_dialog.h"
#include "volume/view_geometry.h"
#include "volume/viewer_panel.h"
#include "volume/volume_state.h"

namespace volume::ui {
namespace {

// Null once the window is destroyed, so OpenViewer creates a new one.
QPointer<SliceViewerWindow> openViewer;

// CanvasRect holds edges, while QRect wants an origin and a size.
QRect ToQRect(const CanvasRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Ctrl and auto-repeat are recorded for every key. Keys not listed below keep the default kind.
ViewerKey ToViewerKey(const QKeyEvent* e) {
    ViewerKey key;
    key.ctrl = e->modifiers() & Qt::ControlModifier;
    key.autoRepeat = e->isAutoRepeat();
    const int k = e->key();
    if (k >= Qt::Key_0 && k <= Qt::Key_9) {
        key.kind = ViewerKey::Digit;
        key.digit = k - Qt::Key_0;
    } else if (k == Qt::Key_Tab) {
        key.kind = ViewerKey::Tab;
    } else if (k == Qt::Key_QuoteLeft) {
        key.kind = ViewerKey::Grave;
    } else if (k == Qt::Key_Plus || k == Qt::Key_Equal) {  // the plus key with or without Shift
        key.kind = ViewerKey::Plus;
    } else if (k == Qt::Key_Minus) {
        key.kind = ViewerKey::Minus;
    } else if (k == Qt::Key_S) {
        key.kind = ViewerKey::LetterS;
    } else if (k == Qt::Key_Z) {
        key.kind = ViewerKey::LetterZ;
    }
    return key;
}

// The active tool's button gets a red frame; the others get a black one.
void DrawButton(QPainter& p, const CanvasRect& r, const QString& text, bool active) {
    const QRect rect = ToQRect(r);
    p.fillRect(rect, QColor(200, 200, 200));
    p.setPen(QPen(active ? QColor(255, 0, 0) : QColor(0, 0, 0), 2));
    p.drawRect(rect.adjusted(1, 1, -1, -1));
    p.setPen(Qt::black);
    p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// Panel elements that are not tools are never shown as active.
bool ActiveTool(PanelElement e, ToolMode tool) {
    switch (e) {
    case PanelElement::Visualize: return tool == ToolMode::Visualize;
    case PanelElement::Draw: return tool == ToolMode::Draw;
    case PanelElement::Erase: return tool == ToolMode::Erase;
    case PanelElement::Threshold: return tool == ToolMode::Threshold;
    case PanelElement::Island: return tool == ToolMode::Island;
    case PanelElement::GrowRegion: return tool == ToolMode::GrowRegion;
    case PanelElement::Modify: return tool == ToolMode::Modify;
    case PanelElement::AI: return tool == ToolMode::AI;
    case PanelElement::Auto: return tool == ToolMode::Auto;
    default: return false;
    }
}

}  // namespace

// Created on first use and shared by every viewer window, so it outlives any one of them.
ToolPlugins& Plugins() {
    static ToolPlugins plugins;
    return plugins;
}

// The controller's callbacks capture this window; closing the group dialog repaints the viewer.
SliceViewerWindow::SliceViewerWindow()
    : controller_(ViewerHost{
          [this] { update(); },
          [this](bool editing) { OpenMaskGroupDialog(editing, this, [this] { update(); }); },
          &Plugins(),
      }) {
    setObjectName("DicomImageWindow");
    setWindowTitle("Dicom Slice Viewer");
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    move(300, 200);
    resize(914, 662);
    const Volume& vol = CurrentVolume();
    ResetViewForOpening(Viewer(), vol.width, vol.height);
    // Lets code outside the window ask for a repaint. The destructor clears it before the window
    // goes away.
    Hooks().repaintViewer = [this] { update(); };
    connect(&repaintTimer_, &QTimer::timeout, this, [this] { controller_.Tick(); });
    repaintTimer_.start(200);
    // A border drag settles on the canvas's aspect once the user stops dragging.
    aspectTimer_.setSingleShot(true);
    connect(&aspectTimer_, &QTimer::timeout, this, [this] {
        const ClientSize s = AspectCorrectedClient(width(), height());
        if (s.width != width() || s.height != height()) resize(s.width, s.height);
    });
}

// Clears the repaint hook so nothing calls update on a destroyed window, and closes any tool
// popups.
SliceViewerWindow::~SliceViewerWindow() {
    Hooks().repaintViewer = nullptr;
    if (Plugins().closeToolPopups) Plugins().closeToolPopups();
}

QImage SliceViewerWindow::RenderCanvas(uint64_t tickMs) {
    QImage canvas(size(), QImage::Format_RGB32);
    canvas.fill(palette().window().color());
    QPainter p(&canvas);
    const ViewerState& vs = Viewer();
    // All drawing below uses canvas coordinates; the uiScale factor maps them onto the window
    // size.
    p.scale(vs.uiScale, vs.uiScale);
    const Volume& vol = CurrentVolume();
    if (vol.IsLoaded()) {
        RenderSliceImage(vol, vs, tools::ThresholdTool(), tickMs, sliceRgb_);
        // The QImage wraps sliceRgb_ without copying. Its row stride of width·3 matches the packed
        // rows RenderSliceImage writes.
        const QImage slice(sliceRgb_.data(), vol.width, vol.height, vol.width * 3, QImage::Format_RGB888);
        p.save();
        p.setClipRect(QRect(0, 0, ViewSize, ViewSize));
        // The slice is scaled by zoom, shifted by the pan offsets, and clipped to the ViewSize
        // square.
        p.drawImage(QRect(-vs.panX, -vs.panY, int(float(vol.width) * vs.zoom), int(float(vol.height) * vs.zoom)), slice);
        p.restore();
        PaintPanel(p);
        p.setPen(QColor(0, 255, 0));
        p.drawText(QRect(10, 10, 500, 20), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(ViewerCaption(vol, vs.currentSlice)));
    }
    const tools::ThresholdToolState& t = tools::ThresholdTool();
    // The plugin hook is optional; if it is absent, the modify tool counts as not using slice
    // scope.
    const bool modifySlice = Plugins().modifySliceScope && Plugins().modifySliceScope();
    if (BrushOutlineShown(vs, vol.GroupCount(), t.scope == tools::ThresholdScope::CurrentSlice, modifySlice)) {
        // selectedGroup is 1-based, as in PaintPanel, so group index is selectedGroup - 1.
        const Rgb c = GroupPalette[vol.groups[size_t(vs.selectedGroup - 1)].colorIndex & 7];
        const int r = BrushOutlineRadius(vs);
        p.setClipRect(QRect(0, 0, ViewSize, ViewSize));
        p.setPen(QPen(QColor(c.r, c.g, c.b), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPoint(vs.pointerX, vs.pointerY), r, r);
    }
    return canvas;
}

void SliceViewerWindow::PaintPanel(QPainter& p) {
    const Volume& vol = CurrentVolume();
    const ViewerState& vs = Viewer();
    p.setPen(Qt::black);
    p.drawText(QRect(532, 20, 200, 20), Qt::AlignLeft | Qt::AlignTop, "Mask Groups");
    // Shows at most GroupRowsShown rows, starting at the scroll position.
    for (int row = 0; row < GroupRowsShown && vs.groupScroll + row < vol.GroupCount(); ++row) {
        const int g = vs.groupScroll + row;
        const MaskGroup& group = vol.groups[size_t(g)];
        const Rgb c = GroupPalette[group.colorIndex & 7];
        p.fillRect(ToQRect(GroupSwatchRect(row)), QColor(c.r, c.g, c.b));
        p.setPen(Qt::black);
        p.drawText(ToQRect(GroupNameRect(row)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QString::fromStdString(group.name));
        p.fillRect(ToQRect(VisibilityBoxRect(row)), QColor(120, 120, 120));
        if (group.visible) {
            p.setPen(Qt::white);
            p.drawText(ToQRect(VisibilityBoxRect(row)), Qt::AlignCenter, "*");
        }
        if (g == vs.selectedGroup - 1) {
            p.setPen(QPen(QColor(0, 255, 0), 2));
            p.drawRect(ToQRect(SelectionFrameRect(row)).adjusted(1, 1, -1, -1));
        }
    }
    // Scroll buttons appear only when there are more groups than rows.
    if (vol.GroupCount() > GroupRowsShown) {
        DrawButton(p, ScrollUpRect, "^", false);
        DrawButton(p, ScrollDownRect, "v", false);
    }
    for (const PanelButton& b : VisibleButtons(vol.GroupCount()))
        DrawButton(p, b.rect, b.label, ActiveTool(b.element, vs.toolMode));
    if (ModeSelectorShown(int32_t(vs.toolMode)))
        DrawButton(p, ModeSelectorRect,
                   QString::fromStdString(ModeSelectorLabel(int32_t(vs.toolMode), vs.applyMode, vs.eraseScope)), false);
}

void SliceViewerWindow::paintEvent(QPaintEvent*) {
    // A background job may be replacing the volume: keep the last picture until it is done.
    std::unique_lock lock(VolumeChangeMutex(), std::try_to_lock);
    if (!lock.owns_lock()) return;
    const QImage canvas = RenderCanvas(platform::TickCountMs());
    // Rendering runs with the lock held so the volume cannot change in the middle. The finished
    // image is copied to the screen after unlocking.
    lock.unlock();
    QPainter(this).drawImage(0, 0, canvas);
}

void SliceViewerWindow::resizeEvent(QResizeEvent*) {
    Viewer().uiScale = UiScaleForClient(width(), height());
    // Restarting the timer on every resize step means the aspect correction runs 150 ms after the
    // last one.
    aspectTimer_.start(150);
    update();
}

// The lock lives until the handler returns, so the controller call runs on a stable volume.
#define VIEWER_INPUT_GUARD                                                      \
    std::unique_lock lock(VolumeChangeMutex(), std::try_to_lock);              \
    if (!lock.owns_lock()) return

void SliceViewerWindow::mousePressEvent(QMouseEvent* e) {
    VIEWER_INPUT_GUARD;
    const float s = Viewer().uiScale;
    const int32_t u = ToCanvas(e->x(), s), v = ToCanvas(e->y(), s);
    if (e->button() == Qt::LeftButton) controller_.LeftPress(u, v);
    else if (e->button() == Qt::MiddleButton) controller_.MiddlePress();
    else if (e->button() == Qt::RightButton) controller_.RightPress(u, v);
}

// Releases are not guarded, so they reach the controller even while a background job holds the
// mutex.
void SliceViewerWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) controller_.LeftRelease();
    else if (e->button() == Qt::MiddleButton) controller_.MiddleRelease();
    else if (e->button() == Qt::RightButton) controller_.RightRelease();
}

void SliceViewerWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    VIEWER_INPUT_GUARD;
    const float s = Viewer().uiScale;
    // Double clicks other than right ones are handled as ordinary presses.
    if (e->button() == Qt::RightButton) controller_.RightDoubleClick(ToCanvas(e->x(), s), ToCanvas(e->y(), s));
    else mousePressEvent(e);
}

void SliceViewerWindow::mouseMoveEvent(QMouseEvent* e) {
    VIEWER_INPUT_GUARD;
    const float s = Viewer().uiScale;
    controller_.Move(ToCanvas(e->x(), s), ToCanvas(e->y(), s), e->buttons() & Qt::LeftButton,
                     e->buttons() & Qt::MiddleButton, e->buttons() & Qt::RightButton);
}

void SliceViewerWindow::wheelEvent(QWheelEvent* e) {
    VIEWER_INPUT_GUARD;
    const float s = Viewer().uiScale;
    const QPoint delta = e->angleDelta();
    const int d = delta.y() != 0 ? delta.y() : delta.x();  // some systems turn Shift+wheel sideways
    const QPoint pos = e->position().toPoint();
    // Only the wheel's direction is passed on, as one step of -1, 0 or 1.
    controller_.Wheel(ToCanvas(pos.x(), s), ToCanvas(pos.y(), s), d > 0 ? 1 : d < 0 ? -1 : 0,
                      e->modifiers() & Qt::ShiftModifier, e->modifiers() & Qt::ControlModifier);
}

void SliceViewerWindow::keyPressEvent(QKeyEvent* e) {
    std::unique_lock lock(VolumeChangeMutex(), std::try_to_lock);
    // Keys the controller does not take, and any key arriving while the mutex is held, go to the
    // default handler.
    if (!lock.owns_lock() || !controller_.KeyPress(ToViewerKey(e), platform::TickCountMs())) QWidget::keyPressEvent(e);
}

void SliceViewerWindow::keyReleaseEvent(QKeyEvent* e) {
    controller_.KeyRelease(ToViewerKey(e));
    QWidget::keyReleaseEvent(e);
}

SliceViewerWindow* OpenViewer() {
    if (!CurrentVolume().IsLoaded()) {
        // Without a loaded volume an error box is shown and no window is opened.
        platform::ShowMessage(nullptr, "No DICOM volume loaded.", "Error", platform::MessageIcon::Error);
        return nullptr;
    }
    if (openViewer) {
        openViewer->raise();
        openViewer->activateWindow();
        return openViewer;
    }
    openViewer = new SliceViewerWindow;
    openViewer->show();
    return openViewer;
}

// Null when no viewer is open.
SliceViewerWindow* CurrentViewer() { return openViewer; }

}  // namespace volume::ui
