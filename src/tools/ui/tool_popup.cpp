/*
 * Implements the frame shared by the tool popups: a frameless tool window above the viewer that
 * paints its own title strip and close box, moves while its strip is dragged, and passes the
 * viewer's keys on. The viewer-key check runs in the popup's own keyPressEvent. It also runs in an
 * event filter that childEvent installs on each child widget as it is added, so keys reach the
 * viewer while a control has focus. The position is written back through references to the tool's
 * x and y, on close and on destruction. FitTexts shrinks or elides control texts after subclasses
 * change them.
 */
#include "tools/ui/tool_popup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace tools::ui {
namespace {

// Digits 0-9, Tab and the grave accent belong to the viewer.
bool IsViewerKey(int k) { return (k >= Qt::Key_0 && k <= Qt::Key_9) || k == Qt::Key_Tab || k == Qt::Key_QuoteLeft; }

// Room for text inside a control: a button's frame and padding take a few pixels each side.
int TextRoom(QWidget* w) { return qobject_cast<QAbstractButton*>(w) ? w->width() - 8 : w->contentsRect().width(); }

// Shrinks the font of `w` until `text` fits, down to a floor; returns the text to show.
QString FitText(QWidget* w, const QString& text) {
    // Below 9 pixels the font is not shrunk further; the text is elided instead.
    constexpr int floorPixels = 9;
    const int room = TextRoom(w);
    QFont font = w->font();
    // A font set in points reports pixelSize -1, so it is first turned into its pixel size, which
    // lets the loop step down one pixel at a time.
    if (font.pixelSize() <= 0) font.setPixelSize(QFontInfo(font).pixelSize());
    // For example, a 13-pixel font whose text is 120 pixels wide in a 100-pixel room drops to 12,
    // 11 and so on until it fits or reaches 9.
    while (QFontMetrics(font).horizontalAdvance(text) > room && font.pixelSize() > floorPixels)
        font.setPixelSize(font.pixelSize() - 1);
    // The font is only set when it changed, so a text that fits leaves the control's font alone.
    if (font != w->font()) w->setFont(font);
    const QFontMetrics metrics(font);
    const bool fits = metrics.horizontalAdvance(text) <= room;
    // A fitting text clears the tool tip. A text still too wide at the floor gets the whole text
    // as its tool tip and is shown with a trailing ellipsis.
    w->setToolTip(fits ? QString() : text);
    return fits ? text : metrics.elidedText(text, Qt::ElideRight, room);
}

}  // namespace

ToolPopup::ToolPopup(QWidget* viewer, const char* className, const QString& title, QSize size, int32_t& x,
                     int32_t& y)
    : QWidget(viewer, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), title_(title), x_(x), y_(y) {
    setObjectName(className);
    // Closing deletes the popup; guarded pointers elsewhere then become null.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // Opens at the tool's stored position; x_ and y_ are references to it, so that storage must
    // outlive the popup.
    setGeometry(QRect(QPoint(x, y), size));
}

// Storing again here covers a popup destroyed without a close event.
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
    // Only left presses inside the 24-pixel title strip are handled here.
    if (e->button() != Qt::LeftButton || e->y() >= 24) return;
    if (CloseBox().contains(e->pos())) {
        close();
        return;
    }
    dragging_ = true;
    // The offset from the window corner to the cursor keeps the grabbed point under the cursor
    // while mouseMoveEvent moves the window.
    dragOffset_ = e->globalPos() - pos();
}

void ToolPopup::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) move(e->globalPos() - dragOffset_);
}

void ToolPopup::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void ToolPopup::closeEvent(QCloseEvent* e) {
    StorePosition();
    if (onClosed) {
        // The hook is moved out and cleared before it runs, so a second close does not run it
        // again.
        auto closed = std::move(onClosed);
        onClosed = nullptr;
        closed();
    }
    QWidget::closeEvent(e);
}

bool ToolPopup::ForwardToViewer(QKeyEvent* e) {
    const int k = e->key();
    if (!IsViewerKey(k) || !parentWidget()) return false;
    // A copy is sent synchronously to the viewer, and the original counts as handled.
    QKeyEvent copy(e->type(), k, e->modifiers(), e->text(), e->isAutoRepeat(), ushort(e->count()));
    QApplication::sendEvent(parentWidget(), &copy);
    return true;
}

void ToolPopup::keyPressEvent(QKeyEvent* e) {
    if (!ForwardToViewer(e)) QWidget::keyPressEvent(e);
}

void ToolPopup::childEvent(QChildEvent* e) {
    // Controls handle keys before the popup sees them: each one is watched for the viewer's keys.
    if (e->added() && e->child()->isWidgetType()) e->child()->installEventFilter(this);
    QWidget::childEvent(e);
}

bool ToolPopup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Digits typed into a number field are its value; Tab and the grave accent still go.
        const bool typedDigit = qobject_cast<QLineEdit*>(watched) && key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9;
        // Returning true keeps the key from reaching the control.
        if (!typedDigit && ForwardToViewer(key)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ToolPopup::FitTexts() {
    // Only direct children with non-empty text are fitted.
    for (QLabel* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (!label->text().isEmpty()) label->setText(FitText(label, label->text()));
    for (QAbstractButton* button : findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (!button->text().isEmpty()) button->setText(FitText(button, button->text()));
}

}  // namespace tools::ui
