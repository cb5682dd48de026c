#pragma once
// The frame shared by the tool popups: a borderless window above the slice viewer with a 24-pixel
// title strip that drags it, a close box at the top right, and the viewer's keys passed on from
// the popup and from every control in it.

#include <QWidget>

#include <cstdint>
#include <functional>

namespace tools::ui {

class ToolPopup : public QWidget {
public:
    // The popup opens at (x, y) of its tool's state and writes its place back when it closes.
    ToolPopup(QWidget* viewer, const char* className, const QString& title, QSize size, int32_t& x, int32_t& y);
    ~ToolPopup() override;
    // Runs once when the popup closes, before it is destroyed.
    std::function<void()> onClosed;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void childEvent(QChildEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab belongs to the viewer
    // Keys of the viewer (digits, Tab, grave accent) go to it; true when passed on.
    bool ForwardToViewer(QKeyEvent* e);
    // Makes every label's and button's text fit its control: a smaller font first, down to a
    // floor, then an ellipsis (the whole text in the tool tip). Call after texts change.
    void FitTexts();

private:
    QRect CloseBox() const { return QRect(width() - 24, 0, 24, 24); }
    void StorePosition();
    QString title_;
    int32_t& x_;
    int32_t& y_;
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace tools::ui
