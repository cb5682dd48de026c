#pragma once
// The slice viewer window ("Dicom Slice Viewer"): paints the current slice, the group panel and
// the caption on the logical canvas and forwards input to the ViewerController.

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "viewer/viewer_controller.h"

namespace viewer::ui {

class SliceViewerWindow : public QWidget {
public:
    SliceViewerWindow();
    ~SliceViewerWindow() override;
    ViewerController& Controller() { return controller_; }
    // Paints the whole canvas into an image of the client size (what the window shows).
    QImage& RenderViewer(uint64_t tickMs);
    // A size change has yet to settle on the canvas's aspect.
    bool AspectPending() const { return aspectTimer_.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab cycles the groups

private:
    void PaintPanel(class QPainter& p);
    void DrawSlice(QImage& canvas, uint64_t tickMs);
    ViewerController controller_;
    QTimer repaintTimer_;
    QTimer aspectTimer_;
    std::vector<uint8_t> sliceRgb_;
    std::vector<int32_t> columns_;
    QImage canvas_;
};

// Opens the viewer (or brings it to the front); shows "No DICOM volume loaded." without a volume.
SliceViewerWindow* OpenViewer();
// The open viewer, or null.
SliceViewerWindow* CurrentViewer();

}  // namespace viewer::ui
