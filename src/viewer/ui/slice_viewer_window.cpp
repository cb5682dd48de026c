/*
 * Implements the slice viewer window. It renders the current slice, the mask-group panel, the tool
 * buttons and the brush outline into an offscreen canvas, then copies that canvas to the window.
 * Mouse, wheel and key input goes to the controller in canvas units. Painting and the press, move,
 * wheel and key-press handlers first try to lock the volume-change mutex and do nothing while a
 * job holds it. The controller calls back through the host to repaint and to open the mask group
 * dialog, and a 200 ms timer runs its Tick. OpenViewer keeps a single window through a guarded
 * pointer.
 */
#include "viewer/ui/slice_viewer_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <mutex>

#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/ui/window_thread.h"
#include "tools/modify_tool.h"
#include "tools/threshold_input.h"
#include "viewer/viewer_panel.h"
#include "volume/slice_render.h"
#include "volume/ui/group_dialog.h"
#include "volume/view_geometry.h"
#include "volume/viewer_plugins.h"
#include "volume/volume_state.h"

namespace viewer::ui {

using namespace volume;

namespace {

// Guarded pointer to the open viewer; it becomes null once the window is deleted on close.
QPointer<SliceViewerWindow> openViewer;

// Paint and input read the volume; they are skipped while a job installs a new one.
std::unique_lock<std::mutex> TryLockVolume() { return std::unique_lock(VolumeChangeMutex(), std::try_to_lock); }

// CanvasRect holds edges and QRect takes width and height: edges left 10, top 20, right 50, bottom
// 40 give a 40 by 20 rectangle at (10, 20).
QRect ToQRect(const CanvasRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Keys not listed keep the default kind, while ctrl and autoRepeat are filled in for every key.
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

// A grey face, a 2-pixel frame that is red for the active tool and black otherwise, and the label
// centred on one line.
void DrawButton(QPainter& p, const CanvasRect& r, const QString& text, bool active) {
    const QRect rect = ToQRect(r);
    p.fillRect(rect, QColor(200, 200, 200));
    p.setPen(QPen(active ? QColor(255, 0, 0) : QColor(0, 0, 0), 2));
    p.drawRect(rect.adjusted(1, 1, -1, -1));
    p.setPen(Qt::black);
    p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// Maps a panel button to the tool it selects; buttons that are not tools are never drawn as
// active.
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

SliceViewerWindow::SliceViewerWindow()
    : controller_(ViewerHost{
          [this] { update(); },
          [this](bool editing) { volume::ui::OpenMaskGroupDialog(editing, this, [this] { update(); }); },
      }) {
    setObjectName("DicomImageWindow");
    setWindowTitle("Dicom Slice Viewer");
    setAttribute(Qt::WA_DeleteOnClose);
    // paintEvent draws the whole canvas over the window, so Qt does not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    move(300, 200);
    resize(914, 662);
    const Volume& vol = CurrentVolume();
    // Zoom and pan are reset to fit the loaded volume's width and height.
    ResetViewForOpening(Viewer(), vol.width, vol.height);
    // Jobs may request repaints from other threads; RunOnThreadOf runs update on this window's
    // thread. The destructor clears this hook.
    Hooks().repaintViewer = [this] { platform::RunOnThreadOf(this, [this] { update(); }); };  // also from jobs
    connect(&repaintTimer_, &QTimer::timeout, this, [this] { controller_.Tick(); });
    // The controller's Tick runs every 200 ms.
    repaintTimer_.start(200);
    // A border drag settles on the canvas's aspect once the user stops dragging.
    aspectTimer_.setSingleShot(true);
    // Fires 150 ms after the last resize. The resize it triggers restarts this timer, and when the
    // timer fires again with the size already matching, nothing happens.
    connect(&aspectTimer_, &QTimer::timeout, this, [this] {
        const ClientSize s = AspectCorrectedClient(width(), height());
        if (s.width != width() || s.height != height()) resize(s.width, s.height);
    });
}

SliceViewerWindow::~SliceViewerWindow() {
    // The hook captures this window; clearing it keeps later repaint requests from reaching a
    // deleted window. Open tool popups close with the viewer.
    Hooks().repaintViewer = nullptr;
    if (Plugins().closeToolPopups) Plugins().closeToolPopups();
}

// Writes the slice image into the view square of the canvas at device resolution: nearest-
// neighbour sampling of the image stretched to trunc(size * zoom) canvas units, offset by the pan.
void SliceViewerWindow::DrawSlice(QImage& canvas, uint64_t tickMs) {
    const Volume& vol = CurrentVolume();
    const ViewerState& vs = Viewer();
    // The slice is rendered into sliceRgb_, three bytes per pixel in rows of the volume's width,
    // with the threshold preview and the tick passed along.
    RenderSliceImage(vol, vs, tools::PreviewOf(tools::ThresholdTool()), tickMs, sliceRgb_);
    // The view square is ViewSize canvas units in device pixels, cut to the canvas's smaller side.
    const int viewPixels = std::min({int(float(ViewSize) * vs.uiScale), canvas.width(), canvas.height()});
    const int32_t scaledW = int32_t(float(vol.width) * vs.zoom), scaledH = int32_t(float(vol.height) * vs.zoom);
    // Source column / row of every device pixel of the view; -1 off the image.
    auto sourceIndex = [&](int device, int32_t pan, int32_t scaled, int32_t size) {
        // u is the centre of the device pixel in zoomed image units plus the pan. For example,
        // uiScale 2, pan 0 and device pixel 5 give u = 2.75; a 512-wide image at zoom 2 (scaled
        // 1024) maps that to column int(2.75 * 512 / 1024) = 1.
        const double u = (device + 0.5) / vs.uiScale + pan;
        // Positions before the image or past its zoomed size give -1; min keeps rounding from
        // passing the last column.
        return u >= 0 && u < scaled ? std::min(int32_t(u * size / scaled), size - 1) : -1;
    };
    // Source columns are worked out once per frame and reused for every row.
    columns_.resize(size_t(viewPixels));
    for (int px = 0; px < viewPixels; ++px) columns_[size_t(px)] = sourceIndex(px, vs.panX, scaledW, vol.width);
    // Off-image pixels take the fill colour set in RenderViewer, read from the top-left pixel
    // before any row is written.
    const QRgb background = canvas.pixel(0, 0);
    for (int py = 0; py < viewPixels; ++py) {
        auto* line = reinterpret_cast<QRgb*>(canvas.scanLine(py));
        const int32_t y = sourceIndex(py, vs.panY, scaledH, vol.height);
        // Rows off the image keep the fill colour.
        if (y < 0) continue;
        const uint8_t* row = sliceRgb_.data() + size_t(y) * size_t(vol.width) * 3;
        for (int px = 0; px < viewPixels; ++px) {
            const int32_t x = columns_[size_t(px)];
            line[px] = x < 0 ? background : qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
    }
}

QImage& SliceViewerWindow::RenderViewer(uint64_t tickMs) {
    // The canvas is reallocated only when the window size changes.
    if (canvas_.size() != size()) canvas_ = QImage(size(), QImage::Format_RGB32);
    canvas_.fill(palette().window().color());
    const Volume& vol = CurrentVolume();
    const ViewerState& vs = Viewer();
    if (vol.IsLoaded()) DrawSlice(canvas_, tickMs);
    QPainter p(&canvas_);
    // Everything drawn from here on is in canvas units; DrawSlice already wrote at device
    // resolution.
    p.scale(vs.uiScale, vs.uiScale);
    if (vol.IsLoaded()) {
        PaintPanel(p);
        p.setPen(QColor(0, 255, 0));
        p.drawText(QRect(10, 10, 500, 20), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(ViewerCaption(vol, vs.currentSlice)));
    }
    const tools::ThresholdToolState& t = tools::ThresholdTool();
    const bool modifySlice = tools::ModifyTool().scope == tools::ModifyScope::CurrentSlice;
    if (BrushOutlineShown(vs, vol.GroupCount(), t.scope == tools::ThresholdScope::CurrentSlice, modifySlice)) {
        // selectedGroup counts from 1, hence the -1; the mask keeps the colour index in 0..7.
        const Rgb c = GroupPalette[vol.groups[size_t(vs.selectedGroup - 1)].colorIndex & 7];
        const int r = BrushOutlineRadius(vs);
        // The outline is clipped to the ViewSize square at the top left, so it stays off the
        // panel.
        p.setClipRect(QRect(0, 0, ViewSize, ViewSize));
        p.setPen(QPen(QColor(c.r, c.g, c.b), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPoint(vs.pointerX, vs.pointerY), r, r);
    }
    return canvas_;
}

void SliceViewerWindow::PaintPanel(QPainter& p) {
    const Volume& vol = CurrentVolume();
    const ViewerState& vs = Viewer();
    p.setPen(Qt::black);
    p.drawText(QRect(532, 20, 200, 20), Qt::AlignLeft | Qt::AlignTop, "Mask Groups");
    // Rows list groups from groupScroll on, at most GroupRowsShown of them, and stop at the last
    // group.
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
        // The frame marks the selected group's row; selectedGroup counts from 1.
        if (g == vs.selectedGroup - 1) {
            p.setPen(QPen(QColor(0, 255, 0), 2));
            p.drawRect(ToQRect(SelectionFrameRect(row)).adjusted(1, 1, -1, -1));
        }
    }
    // The scroll buttons appear only when the groups do not all fit in the shown rows.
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
    auto lock = TryLockVolume();
    if (!lock.owns_lock()) return;
    const QImage& canvas = RenderViewer(platform::TickCountMs());
    // The lock is released before the copy to the window; the canvas is a member, so the reference
    // stays valid.
    lock.unlock();
    QPainter(this).drawImage(0, 0, canvas);
}

void SliceViewerWindow::resizeEvent(QResizeEvent*) {
    // The scale follows the new size at once, while the aspect correction waits for the 150 ms
    // timer.
    Viewer().uiScale = UiScaleForClient(width(), height());
    aspectTimer_.start(150);
    update();
}

void SliceViewerWindow::mousePressEvent(QMouseEvent* e) {
    const auto lock = TryLockVolume();
    if (!lock.owns_lock()) return;
    const float s = Viewer().uiScale;
    // Window coordinates are divided by the UI scale into canvas units before the controller sees
    // them.
    const int32_t u = ToCanvas(e->x(), s), v = ToCanvas(e->y(), s);
    if (e->button() == Qt::LeftButton) controller_.LeftPress(u, v);
    else if (e->button() == Qt::MiddleButton) controller_.MiddlePress();
    else if (e->button() == Qt::RightButton) controller_.RightPress(u, v);
}

void SliceViewerWindow::mouseReleaseEvent(QMouseEvent* e) {
    // Releases take no lock, so they reach the controller even while a job holds the volume.
    if (e->button() == Qt::LeftButton) controller_.LeftRelease();
    else if (e->button() == Qt::MiddleButton) controller_.MiddleRelease();
    else if (e->button() == Qt::RightButton) controller_.RightRelease();
}

void SliceViewerWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::RightButton) return mousePressEvent(e);  // a second press (takes the lock itself)
    const auto lock = TryLockVolume();
    if (!lock.owns_lock()) return;
    const float s = Viewer().uiScale;
    controller_.RightDoubleClick(ToCanvas(e->x(), s), ToCanvas(e->y(), s));
}

void SliceViewerWindow::mouseMoveEvent(QMouseEvent* e) {
    const auto lock = TryLockVolume();
    if (!lock.owns_lock()) return;
    const float s = Viewer().uiScale;
    controller_.Move(ToCanvas(e->x(), s), ToCanvas(e->y(), s), e->buttons() & Qt::LeftButton,
                     e->buttons() & Qt::MiddleButton, e->buttons() & Qt::RightButton);
}

void SliceViewerWindow::wheelEvent(QWheelEvent* e) {
    const auto lock = TryLockVolume();
    if (!lock.owns_lock()) return;
    const float s = Viewer().uiScale;
    const QPoint delta = e->angleDelta();
    const int d = delta.y() != 0 ? delta.y() : delta.x();  // some systems turn Shift+wheel sideways
    const QPoint pos = e->position().toPoint();
    // Only the sign of the wheel delta goes on: positive gives 1, negative -1, zero 0.
    controller_.Wheel(ToCanvas(pos.x(), s), ToCanvas(pos.y(), s), d > 0 ? 1 : d < 0 ? -1 : 0,
                      e->modifiers() & Qt::ShiftModifier, e->modifiers() & Qt::ControlModifier);
}

void SliceViewerWindow::keyPressEvent(QKeyEvent* e) {
    const auto lock = TryLockVolume();
    // When the volume is busy or the controller does not handle the key, the key goes on to
    // QWidget.
    if (!lock.owns_lock() || !controller_.KeyPress(ToViewerKey(e), platform::TickCountMs())) QWidget::keyPressEvent(e);
}

void SliceViewerWindow::keyReleaseEvent(QKeyEvent* e) {
    // Releases take no lock and are passed on even for keys with no viewer kind.
    controller_.KeyRelease(ToViewerKey(e));
    QWidget::keyReleaseEvent(e);
}

SliceViewerWindow* OpenViewer() {
    // Without a loaded volume, no window opens and an error message is shown.
    if (!CurrentVolume().IsLoaded()) {
        platform::ShowMessage(nullptr, "No DICOM volume loaded.", "Error", platform::MessageIcon::Error);
        return nullptr;
    }
    // An open viewer is raised and activated instead of a second one being created.
    if (openViewer) {
        openViewer->raise();
        openViewer->activateWindow();
        return openViewer;
    }
    openViewer = new SliceViewerWindow;
    openViewer->show();
    return openViewer;
}

SliceViewerWindow* CurrentViewer() { return openViewer; }

}  // namespace viewer::ui
