#include "tools/ui/tool_popup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tools::ui {

ToolPopup::ToolPopup(QWidget* viewer, const char* className, const QString& title, QSize size, int32_t& x,
                     int32_t& y)
    : QWidget(viewer, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), title_(title), x_(x), y_(y) {
    setObjectName(className);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(QRect(QPoint(x, y), size));
}

ToolPopup::~ToolPopup() { StorePosition(); }

void ToolPopup::StorePosition() {
    x_ = x();
    y_ = y();
}

void ToolPopup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.window());
    p.fillRect(QRect(0, 0, width(), 24), pal.highlight());
    p.setPen(pal.highlightedText().color());
    p.drawText(QRect(0, 0, width() - 24, 24), Qt::AlignCenter, title_);
    const QRect box = CloseBox().adjusted(4, 4, -5, -5);
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
}

void ToolPopup::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || e->y() >= 24) return;
    if (CloseBox().contains(e->pos())) {
        close();
        return;
    }
    dragging_ = true;
    dragOffset_ = e->globalPos() - pos();
}

void ToolPopup::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) move(e->globalPos() - dragOffset_);
}

void ToolPopup::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void ToolPopup::closeEvent(QCloseEvent* e) {
    StorePosition();
    if (onClosed) {
        auto closed = std::move(onClosed);
        onClosed = nullptr;
        closed();
    }
    QWidget::closeEvent(e);
}

bool ToolPopup::ForwardToViewer(QKeyEvent* e) {
    const int k = e->key();
    const bool viewerKey = (k >= Qt::Key_0 && k <= Qt::Key_9) || k == Qt::Key_Tab || k == Qt::Key_QuoteLeft;
    if (!viewerKey || !parentWidget()) return false;
    QKeyEvent copy(e->type(), k, e->modifiers(), e->text(), e->isAutoRepeat(), ushort(e->count()));
    QApplication::sendEvent(parentWidget(), &copy);
    return true;
}

void ToolPopup::keyPressEvent(QKeyEvent* e) {
    if (!ForwardToViewer(e)) QWidget::keyPressEvent(e);
}

}  // namespace tools::ui
