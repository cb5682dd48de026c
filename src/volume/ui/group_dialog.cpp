/*
 * Runs the create/edit group window: a row of colour squares for the offered palette indices and a
 * name field. Only one dialog is shown at a time: OpenGroupDialog raises the existing one, and
 * closeEvent clears the shared pointer so a new dialog can open before the old one is deleted.
 * Confirm passes the name and chosen index to request.confirm only when both are usable, then
 * closes, and every close calls request.closed. OpenMaskGroupDialog builds the request from the
 * current volume and binds creating or editing into the confirm callback.
 */
#include "volume/ui/group_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

#include "volume/volume_state.h"

namespace volume::ui {
namespace {

// A QPointer becomes null once its dialog is destroyed, so a deleted dialog is never raised.
QPointer<GroupDialog> openDialog;

// Square i starts at x = 10 + 35·i and is 30 wide with a 5-pixel gap; for example, i = 2 spans x
// 70..99. Painting and hit-testing share this so clicks match what is drawn.
QRect SquareRect(int i) { return QRect(10 + 35 * i, 10, 30, 30); }

}  // namespace

GroupDialog::GroupDialog(GroupDialogRequest request, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), request_(std::move(request)) {
    setObjectName("GroupPopupWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(request_.editing ? "Edit Group" : "Create Group");
    setGeometry(450, 250, 320, 160);
    const auto& offered = request_.offered;
    // Keeps the requested colour if it is offered, else the first offered one. With nothing
    // offered it is -1, and Confirm then only closes.
    chosen_ = std::find(offered.begin(), offered.end(), request_.chosen) != offered.end() ? request_.chosen
              : offered.empty()                                                          ? -1
                                                                                         : offered.front();
    auto* label = new QLabel("Group Name:", this);
    label->move(10, 50);
    nameEdit_ = new QLineEdit(QString::fromStdString(request_.name), this);
    nameEdit_->setObjectName("GroupName");
    nameEdit_->setGeometry(100, 50, 180, 25);
    nameEdit_->setMaxLength(127);
    auto* confirm = new QPushButton("Confirm", this);
    confirm->setObjectName("Confirm");
    confirm->setGeometry(60, 90, 80, 25);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("Cancel");
    cancel->setGeometry(180, 90, 80, 25);
    connect(confirm, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(nameEdit_, &QLineEdit::returnPressed, this, [this] { Confirm(); });
}

void GroupDialog::Confirm() {
    const std::string name = nameEdit_->text().toStdString();
    // An empty name or no chosen colour closes the window without calling confirm.
    if (!name.empty() && chosen_ >= 0 && request_.confirm) request_.confirm(name, chosen_);
    close();
}

void GroupDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (size_t i = 0; i < request_.offered.size(); ++i) {
        // The index is masked to stay within the eight palette entries.
        const Rgb c = GroupPalette[size_t(request_.offered[i]) & 7];
        const QRect r = SquareRect(int(i));
        p.fillRect(r, QColor(c.r, c.g, c.b));
        if (request_.offered[i] == chosen_) {
            p.setPen(QPen(Qt::black, 3));
            p.drawRect(r.adjusted(1, 1, -2, -2));
        }
    }
}

void GroupDialog::mousePressEvent(QMouseEvent* e) {
    for (size_t i = 0; i < request_.offered.size(); ++i)
        if (SquareRect(int(i)).contains(e->pos())) {
            // Clicking outside every square leaves the choice as it is.
            chosen_ = request_.offered[i];
            update();
        }
}

void GroupDialog::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    // The pointer is cleared before calling closed, so that callback may itself open a new dialog.
    if (openDialog == this) openDialog = nullptr;  // deletion follows later; a new dialog may open now
    if (request_.closed) request_.closed();
}

GroupDialog* OpenGroupDialog(GroupDialogRequest request, QWidget* owner) {
    if (openDialog) {
        openDialog->raise();
        openDialog->activateWindow();
        return openDialog;
    }
    openDialog = new GroupDialog(std::move(request), owner);
    openDialog->show();
    return openDialog;
}

GroupDialog* OpenMaskGroupDialog(bool editing, QWidget* owner, std::function<void()> closed) {
    const Volume& vol = CurrentVolume();
    // k is the selected group when editing, and -1 when creating or when no selection is usable.
    const int32_t k = editing ? Viewer().UsableSelection(vol.GroupCount()) : -1;
    std::vector<uint8_t> colours;
    for (const auto& g : vol.groups) colours.push_back(g.colorIndex);
    GroupDialogRequest request;
    request.editing = editing;
    request.offered = OfferedColours(colours, k);
    if (k >= 0) {
        request.name = vol.groups[k].name;
        request.chosen = vol.groups[k].colorIndex;
    }
    // k is captured when the dialog opens. An edit with no usable selection confirms to nothing.
    request.confirm = [editing, k](const std::string& name, int colour) {
        if (!editing) CreateMaskGroup(name, uint8_t(colour));
        else if (k >= 0) EditMaskGroup(k, name, uint8_t(colour));
    };
    request.closed = std::move(closed);
    return OpenGroupDialog(std::move(request), owner);
}

}  // namespace volume::ui
