/*
 * Hosts a RoutineEditor in a fixed-size, always-on-top Qt window. paintEvent draws the sections,
 * list frames, rows and buttons that the editor lays out. mousePressEvent passes each left click
 * to the editor and acts, through Carry, on the request the editor returns. One line edit appears
 * only while the shared editor state is in create mode, and its text becomes the new routine file
 * name. OpenRoutineEditor keeps at most one visible editor through a guarded pointer. ApplyRoutine
 * runs AutoApply behind a progress window, sending message boxes and image-window work to the
 * window thread.
 */
#include "routine/ui/routine_editor_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "platform/ui/controls.h"
#include "platform/ui/window_thread.h"
#include "routine/auto_apply.h"
#include "routine/routine_folder.h"
#include "routine/ui/image_step_dialog.h"
#include "routine/ui/mesh_step_dialog.h"
#include "routine/ui/window_thread_messages.h"
#include "shell/ui/progress_window.h"
#include "volume/ui/group_dialog.h"
#include "volume/volume_state.h"

namespace routine::ui {

namespace {

// Guarded pointer that turns null when the window is deleted on close, so OpenRoutineEditor and
// CurrentRoutineEditor never hand out a dangling editor.
QPointer<RoutineEditorWindow> openEditor;

QRect ToQt(const EditorRect& r) { return QRect(r.x, r.y, r.width, r.height); }

}  // namespace

// The editor model is built from the current routine, the routine file list and the shared editor
// state. RefreshRoutineFileList then reloads the list, and SyncNameBox shows or hides the name box
// to match create mode.
RoutineEditorWindow::RoutineEditorWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint),
      editor_(CurrentRoutine(), RoutineFileList(), EditorState()),
      nameBox_(new QLineEdit(this)) {
    setObjectName("AutoRoutinePopupClass");
    setWindowTitle("Auto");
    // Closing deletes the window, which also clears openEditor.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(platform::DialogFont());
    setGeometry(400, 200, EditorWidth, EditorHeight);
    // The size is fixed so the editor's absolute row, button and box rectangles always fall inside
    // the client area.
    setFixedSize(EditorWidth, EditorHeight);
    platform::PlaceControl(nameBox_, 0, CreateNameBox.x, CreateNameBox.y, CreateNameBox.width, CreateNameBox.height);
    nameBox_->setObjectName("RoutineNameBox");
    nameBox_->setMaxLength(int(MaxRoutineNameLength));
    RefreshRoutineFileList();
    SyncNameBox();
}

// Clears, shows and focuses the box only on entering create mode, so a click while it is already
// visible keeps the typed text. Leaving create mode hides it.
void RoutineEditorWindow::SyncNameBox() {
    const bool creating = EditorState().createMode;
    if (creating && !nameBox_->isVisible()) {
        nameBox_->clear();
        nameBox_->show();
        nameBox_->setFocus();
    } else if (!creating) {
        nameBox_->hide();
    }
}

// Everything is redrawn from the editor on each paint, in this order: file label, bold section
// titles, white list frames with a grey border, rows, and buttons last.
void RoutineEditorWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.drawText(QRect(10, 8, 120, 27), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(editor_.FileLabel()));
    for (const EditorSection& s : editor_.Sections()) {
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        p.drawText(QRect(RowLeft, s.y, 200, 16), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(s.title));
        p.setFont(font());
    }
    for (const EditorRect& frame : editor_.ListFrames()) {
        p.fillRect(ToQt(frame), QColor(255, 255, 255));
        p.setPen(QColor(170, 170, 170));
        p.drawRect(ToQt(frame).adjusted(0, 0, -1, -1));
    }
    p.setPen(palette().windowText().color());
    for (const EditorRow& row : editor_.Rows()) {
        const QRect r = ToQt(row.rect);
        // The one-pixel inset keeps the frame's border visible around the row fill; selected rows
        // are light blue.
        p.fillRect(r.adjusted(1, 1, -1, -1), row.selected ? QColor(190, 215, 245) : QColor(255, 255, 255));
        int textLeft = r.left() + 6;
        if (row.colorIndex >= 0) {
            // The index is masked to 0..7; for example, 9 & 7 = 1, so index 9 draws palette entry
            // 1.
            const volume::Rgb c = volume::GroupPalette[size_t(row.colorIndex) & 7];
            p.fillRect(QRect(r.left() + 6, r.top() + 6, 15, 15), QColor(c.r, c.g, c.b));
            // The 15-pixel swatch plus its gap moves the text 22 pixels right.
            textLeft += 22;
        }
        p.drawText(QRect(textLeft, r.top(), r.right() - textLeft, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(row.text));
    }
    for (const EditorButton& b : editor_.Buttons()) {
        const QRect r = ToQt(b.rect);
        p.fillRect(r, QColor(225, 225, 225));
        p.setPen(QColor(120, 120, 120));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(palette().windowText().color());
        p.drawText(r, Qt::AlignCenter, QString::fromStdString(b.text));
    }
}

// Only left clicks count. After the request is carried out, the name box is resynced and the
// window repainted, since the click may have changed the mode, the selection or the contents.
void RoutineEditorWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    Carry(editor_.Click(event->pos().x(), event->pos().y()));
    SyncNameBox();
    update();
}

// Acts on the request the editor returned for a click. Step dialogs repaint this window through
// their callback, and Apply passes the editor's parent as owner.
void RoutineEditorWindow::Carry(EditorRequest request) {
    switch (request) {
    case EditorRequest::ReadCreateName: editor_.CreateFile(nameBox_->text().toStdString()); break;
    case EditorRequest::OpenGroupDialog: OpenGroupDialog(); break;
    case EditorRequest::OpenImageStepDialog:
        OpenImageStepDialog(this, editor_.EditingImageStep(), [this] { update(); });
        break;
    case EditorRequest::OpenMeshStepDialog:
        OpenMeshStepDialog(this, editor_.EditingMeshStep(), [this] { update(); });
        break;
    case EditorRequest::Apply: ApplyRoutine(parentWidget()); break;
    case EditorRequest::None: break;
    }
}

// k is the edited group's index, or -1 when adding. OfferedColours gets every group's colour plus
// k, and the name and colour are preset only when editing. The closed callback holds a QPointer
// because the editor can be deleted before the dialog closes.
void RoutineEditorWindow::OpenGroupDialog() {
    const RoutineGroupList& groups = CurrentRoutine().groups;
    const bool editing = editor_.EditingGroup();
    const int32_t k = editing ? EditorState().group : -1;
    std::vector<uint8_t> colours;
    for (const RoutineGroup& g : groups) colours.push_back(g.colorIndex);
    volume::ui::GroupDialogRequest request;
    request.editing = editing;
    request.offered = volume::OfferedColours(colours, k);
    if (k >= 0) {
        request.name = groups[size_t(k)].name;
        request.chosen = groups[size_t(k)].colorIndex;
    }
    request.confirm = [this, editing](const std::string& name, int colour) {
        if (editing) editor_.UpdateGroup(name, uint8_t(colour));
        else editor_.AddGroup(name, uint8_t(colour));
    };
    QPointer<RoutineEditorWindow> self(this);
    request.closed = [self] {
        if (self) self->update();
    };
    volume::ui::OpenGroupDialog(std::move(request), this);
}

// A new editor is created only when none exists or the existing one is hidden; in either case the
// editor is raised and activated.
RoutineEditorWindow* OpenRoutineEditor(QWidget* owner) {
    // A closed editor may still await deletion: a new one takes its place.
    if (!openEditor || !openEditor->isVisible()) {
        openEditor = new RoutineEditorWindow(owner);
        openEditor->show();
    }
    openEditor->raise();
    openEditor->activateWindow();
    return openEditor;
}

RoutineEditorWindow* CurrentRoutineEditor() { return openEditor; }

// AutoApply's jobs run through shell::RunWithProgress; the job outcome is dropped and only done()
// is called.
void ApplyRoutine(QWidget* owner) {
    ReplayContext context;
    context.owner = owner;
    // The slice viewer is the image window: it exists while its repaint hook is installed,
    // which only the window thread changes, so it is asked there.
    context.onImageWindowThread = [](const std::function<void()>& work) {
        // Runs the work synchronously on the application thread. It returns false without running
        // when no repaint hook is installed, that is, while the slice viewer is closed.
        bool ran = false;
        platform::RunOnThreadOfAndWait(qApp, [&] {
            if (!volume::Hooks().repaintViewer) return;
            work();
            ran = true;
        });
        return ran;
    };
    const MessagesOnWindowThread messages;  // the replay's boxes are shown by the window thread
    // The message redirection lasts until AutoApply returns; the destructor of messages then
    // restores the previous presenter.
    AutoApply(
        [](const std::string& title, std::function<void(platform::ProgressSink&)> job, std::function<void()> done) {
            shell::RunWithProgress(title, std::move(job), [done = std::move(done)](const shell::JobOutcome&) { done(); });
        },
        context);
}

}  // namespace routine::ui
