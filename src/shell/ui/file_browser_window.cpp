/*
 * Builds the Qt browser window around a FileBrowserActions object. The constructor sizes the
 * window to part of the primary screen and creates the path bar, the grid area and the scroll bar.
 * It then adds the controls the purpose needs and lists the start folder. Each button forwards to
 * an action and passes the returned step to Apply, which updates the editor controls and reruns
 * Relayout, or closes the window. Relayout places every control from the current size and rebuilds
 * the path-bar and grid buttons from the model's layouts, deleting the old ones each time. The
 * scroll offset lives in the model, and the scroll bar is kept in step with it.
 */
#include "shell/ui/file_browser_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include "platform/folder_path.h"
#include "platform/message_box.h"
#include "server/app_settings.h"
#include "shell/ui/progress_window.h"
#include "volume/volume_state.h"

namespace shell {
namespace {

// QPointer clears itself when the window is deleted on close, so CurrentFileBrowser returns null
// once the last browser has closed.
QPointer<FileBrowserWindow> lastBrowser;

// Room the button's edges and padding take from its text.
constexpr int TextInset = 12;

// Folders always get the grey style. Files get the highlighted style only when selected is true.
QString EntryStyle(bool folder, bool selected) {
    if (folder) return "QPushButton { background: rgb(240,240,240); color: black; border: 2px outset rgb(200,200,200); }";
    if (selected) return "QPushButton { background: rgb(180,210,255); color: rgb(0,0,120); border: 2px outset rgb(150,180,230); }";
    return "QPushButton { background: rgb(230,240,255); color: rgb(0,80,200); border: 2px outset rgb(200,210,230); }";
}

// A button for a file or folder name: a name too long for it ends in an ellipsis (the whole
// name is its tool tip) instead of being cut at both ends by the centred text.
QPushButton* NameButton(const std::string& name, const GridRect& rect, QWidget* parent) {
    auto* button = new QPushButton(parent);
    const QString full = QString::fromStdString(name);
    button->setGeometry(rect.x, rect.y, rect.width, rect.height);
    // The elision width loses the inset and is floored at 0, so a very narrow rect shows only the
    // ellipsis.
    const QString shown = button->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, rect.width - TextInset));
    button->setText(shown);
    if (shown != full) button->setToolTip(full);
    return button;
}

}  // namespace

FileBrowserWindow::FileBrowserWindow(BrowserPurpose purpose, const std::string& startFolder, QWidget* owner)
    : QWidget(owner, Qt::Window), actions_(purpose, startFolder, this, RunWithProgress) {
    setObjectName("CustomFileBrowser");
    // Closing deletes the window, and with it the actions object and the model it owns.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(actions_.Title()));
    const QRect work = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                                      : QRect(0, 0, 1280, 1024);
    // The window takes 48% of the width and 55% of the height, centred in the work area. On a
    // 1920x1040 area that is 921x572, placed at x 499, y 234.
    const QSize size(int(work.width() * 0.48), int(work.height() * 0.55));
    setGeometry(QRect(work.x() + (work.width() - size.width()) / 2, work.y() + (work.height() - size.height()) / 2,
                      size.width(), size.height()));

    pathBar_ = new QWidget(this);
    pathBar_->setObjectName("PathBar");
    folderArea_ = new QWidget(this);
    folderArea_->setObjectName("FolderArea");
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setSingleStep(20);
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
        // The grid buttons' positions include the offset, so the grid is rebuilt after every
        // scroll-bar move.
        Model().ScrollTo(value, folderArea_->height());
        RebuildGrid();
    });
    const char* action = ActionButtonLabel(purpose);
    // An empty label (LoadSession, ManageSessions) means no action button. actionButton_ stays
    // null, and every later use checks it.
    if (*action) {
        actionButton_ = new QPushButton(action, this);
        actionButton_->setObjectName("ActionButton");
        connect(actionButton_, &QPushButton::clicked, this, [this] { ClickAction(); });
    }
    BuildPurposeControls();
    // After either warning the window stays open with whatever was built so far.
    try {
        Model().ListLocal();
        Relayout();
    } catch (const std::exception&) {
        platform::ShowMessage(this, "Failed to initialize folder list.", "File Browser", platform::MessageIcon::Warning);
    } catch (...) {
        platform::ShowMessage(this, "An error occurred while opening the browser.", "File Browser",
                              platform::MessageIcon::Warning);
    }
}

void FileBrowserWindow::BuildPurposeControls() {
    const BrowserPurpose purpose = Model().purpose();
    if (purpose == BrowserPurpose::ManageSessions) {
        viewToggle_ = new QPushButton("Local", this);
        viewToggle_->setObjectName("ViewToggle");
        eraseButton_ = new QPushButton("Erase", this);
        eraseButton_->setObjectName("Erase");
        renameButton_ = new QPushButton("Rename", this);
        renameButton_->setObjectName("Rename");
        transferButton_ = new QPushButton("Upload", this);
        transferButton_->setObjectName("Transfer");
        // These start hidden. UpdateServerButtons, which Relayout calls, shows them again while no
        // editor is open.
        for (QPushButton* b : {eraseButton_, renameButton_, transferButton_}) b->hide();
        connect(viewToggle_, &QPushButton::clicked, this, [this] { ToggleServerView(); });
        connect(eraseButton_, &QPushButton::clicked, this, [this] { EraseSelected(); });
        connect(renameButton_, &QPushButton::clicked, this, [this] { StartRename(); });
        connect(transferButton_, &QPushButton::clicked, this, [this] { TransferSelected(); });
    } else if (purpose == BrowserPurpose::ImageFolder) {
        // The three size boxes start at "0". Their texts go unparsed to LoadImageFolder when the
        // action button is clicked.
        for (int i = 0; i < 3; ++i) {
            auto* box = new QLineEdit("0", this);
            box->setObjectName(QString("ImportSize%1").arg(i));
            sizeBoxes_.push_back(box);
        }
    } else if (purpose == BrowserPurpose::LabelFolder && !volume::CurrentVolume().groups.empty()) {
        groupChoice_ = new QComboBox(this);
        groupChoice_->setObjectName("LabelGroup");
        for (const auto& g : volume::CurrentVolume().groups) groupChoice_->addItem(QString::fromStdString(g.name));
        labelValueBox_ = new QLineEdit(QString::number(actions_.LabelValue(0)), this);
        labelValueBox_->setObjectName("LabelValue");
        connect(groupChoice_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this](int index) { labelValueBox_->setText(QString::number(actions_.LabelValue(index))); });
        // textEdited fires only on user edits, not on setText. Reloading the box when the group
        // changes therefore never writes a value back to the store.
        connect(labelValueBox_, &QLineEdit::textEdited, this, [this](const QString& text) {
            actions_.SetLabelValueText(groupChoice_->currentIndex(), text.toStdString());
        });
    }
}

void FileBrowserWindow::Apply(BrowserStep step) {
    switch (step) {
    case BrowserStep::Stay: return;
    case BrowserStep::Refresh:
        // The editor state is shown first so editor widgets created there exist before Relayout
        // positions them.
        ShowEditorState();
        Relayout();
        return;
    case BrowserStep::Close: close(); return;
    }
}

void FileBrowserWindow::ShowEditorState() {
    setWindowTitle(QString::fromStdString(actions_.Title()));
    const NameEditor& state = actions_.Editor();
    // Editor widgets are created the first time the state opens, and after that only shown or
    // hidden. editor_ starts hidden so the opening test below treats it as newly opened.
    if (state.open && !editor_) {
        editor_ = new QLineEdit(this);
        editor_->setObjectName("NameEditor");
        editorConfirm_ = new QPushButton(this);
        editorConfirm_->setObjectName("EditorConfirm");
        editorCancel_ = new QPushButton("Cancel", this);
        editorCancel_->setObjectName("EditorCancel");
        editor_->hide();
        connect(editorConfirm_, &QPushButton::clicked, this, [this] { ConfirmEditor(); });
        connect(editorCancel_, &QPushButton::clicked, this, [this] { CancelEditor(); });
        connect(editor_, &QLineEdit::returnPressed, this, [this] { ConfirmEditor(); });
    }
    if (actionButton_) actionButton_->setVisible(!state.open);
    if (!editor_) return;
    // The text and focus are set only when the editor goes from hidden to shown, so a refresh
    // while editing keeps what the user has typed.
    const bool opening = state.open && editor_->isHidden();
    for (QWidget* w : std::initializer_list<QWidget*>{editor_, editorConfirm_, editorCancel_}) w->setVisible(state.open);
    if (opening) {
        editor_->setText(QString::fromStdString(state.initialText));
        editorConfirm_->setText(state.renaming ? "Rename" : "Save");
        editor_->setFocus();
    }
}

void FileBrowserWindow::Relayout() {
    const int W = width(), H = height();
    RebuildPathBar();
    pathBar_->setGeometry(0, 0, W, pathBarHeight_);
    // A 50 px strip at the bottom holds the action controls. The area also leaves 16 px on the
    // right for the scroll bar.
    const int areaHeight = std::max(0, H - pathBarHeight_ - 50);
    folderArea_->setGeometry(0, pathBarHeight_, W - 16, areaHeight);
    scrollBar_->setGeometry(W - 16, pathBarHeight_, 16, areaHeight);
    if (actionButton_) actionButton_->setGeometry(W - 90, H - 40, 80, 30);
    // The size boxes sit 55 px apart starting at W - 335. At W = 900 they sit at x 565, 620 and
    // 675.
    for (size_t i = 0; i < sizeBoxes_.size(); ++i) sizeBoxes_[i]->setGeometry(W - 335 + 55 * int(i), H - 40, 50, 24);
    if (groupChoice_) {
        groupChoice_->setGeometry(W - 368, H - 40, 138, 24);
        labelValueBox_->setGeometry(W - 225, H - 40, 50, 24);
    }
    if (editor_) {
        editor_->setGeometry(W - 380, H - 40, 200, 25);
        editorConfirm_->setGeometry(W - 170, H - 40, 70, 25);
        editorCancel_->setGeometry(W - 90, H - 40, 70, 25);
    }
    UpdateServerButtons();
    // Every relayout, resizes included, scrolls back to the top.
    Model().ScrollTo(0, areaHeight);
    RebuildGrid();
}

void FileBrowserWindow::RebuildPathBar() {
    for (QObject* child : pathBar_->children()) delete child;
    const PathBarLayout bar = Model().LayoutPathBar(width(), height());
    pathBarHeight_ = bar.height;
    for (size_t k = 0; k < bar.buttons.size(); ++k) {
        const PathButton& b = bar.buttons[k];
        auto* button = NameButton(b.label, b.rect, pathBar_);
        button->setObjectName(QString("PathButton%1").arg(k));
        // The server view's single "Server Saves" button is disabled, so it cannot navigate.
        if (Model().serverView()) button->setEnabled(false);
        else connect(button, &QPushButton::clicked, this, [this, k] { ClickPathButton(int(k)); });
        button->show();
    }
}

void FileBrowserWindow::RebuildGrid() {
    for (QObject* child : folderArea_->children()) delete child;
    // Only ManageSessions highlights a selected file; the other purposes act on a click straight
    // away.
    const bool selectable = Model().purpose() == BrowserPurpose::ManageSessions;
    int folderIndex = 0, fileIndex = 0;
    for (const GridEntry& e : Model().LayoutGrid(folderArea_->width())) {
        // LayoutGrid emits all folders before all files. Separate counters therefore give indices
        // that match folders() and files().
        const int index = e.isFolder ? folderIndex++ : fileIndex++;
        auto* button = NameButton(e.name, e.rect, folderArea_);
        button->setObjectName(QString(e.isFolder ? "Folder%1" : "File%1").arg(index));
        button->setStyleSheet(EntryStyle(e.isFolder, selectable && !e.isFolder && index == Model().selection()));
        connect(button, &QPushButton::clicked, this, [this, folder = e.isFolder, index] { ClickEntry(folder, index); });
        button->show();
    }
    // Blocks valueChanged so that setting the range and value here does not call the scroll slot,
    // which would rebuild the grid again.
    const QSignalBlocker block(scrollBar_);
    scrollBar_->setPageStep(folderArea_->height());
    scrollBar_->setRange(0, std::max(0, Model().GridContentHeight() - folderArea_->height()));
    scrollBar_->setValue(Model().scrollOffset());
}

void FileBrowserWindow::UpdateServerButtons() {
    if (Model().purpose() != BrowserPurpose::ManageSessions) return;
    const int W = width(), H = height();
    viewToggle_->setGeometry(W - 90, 5, 80, 30);
    transferButton_->setGeometry(W - 100, H - 40, 90, 30);
    renameButton_->setGeometry(W - 185, H - 40, 80, 30);
    eraseButton_->setGeometry(W - 260, H - 40, 70, 30);
    transferButton_->setText(Model().serverView() ? "Download" : "Upload");
    viewToggle_->setText(Model().serverView() ? "Server" : "Local");
    // The buttons are enabled only while the selection names a file in the current view.
    const bool hasSelection = !Model().SelectedName().empty();
    // The rename editor uses the bottom strip, so these buttons are hidden while it is open.
    const bool renaming = actions_.Editor().open;
    for (QPushButton* b : {eraseButton_, renameButton_, transferButton_}) {
        b->setVisible(!renaming);
        b->setEnabled(hasSelection);
    }
    viewToggle_->setVisible(!renaming);
}

void FileBrowserWindow::ClickEntry(bool folder, int index) {
    Apply(folder ? actions_.ClickFolder(index) : actions_.ClickFile(index));
}

void FileBrowserWindow::ClickPathButton(int k) { Apply(actions_.ClickPathButton(k)); }

void FileBrowserWindow::ClickAction() {
    switch (Model().purpose()) {
    case BrowserPurpose::DicomFolder: {
        // The callback may run after the browser has already closed; the QPointer is then null and
        // nothing happens.
        QPointer<FileBrowserWindow> self = this;
        actions_.Inspect([self] {
            if (self) self->close();
        });
        return;
    }
    case BrowserPurpose::SaveSession: Apply(actions_.OpenSaveEditor()); return;
    case BrowserPurpose::ImageFolder:
        Apply(actions_.LoadImageFolder(sizeBoxes_[0]->text().toStdString(), sizeBoxes_[1]->text().toStdString(),
                                       sizeBoxes_[2]->text().toStdString()));
        return;
    case BrowserPurpose::LabelFolder: Apply(actions_.LoadLabelFolder()); return;
    default: return;  // "Select AI model": the model is chosen by clicking its entry
    }
}

void FileBrowserWindow::ConfirmEditor() {
    // This is public and callable before the editor has ever opened, when editor_ is still null.
    if (editor_) Apply(actions_.ConfirmEditor(editor_->text().toStdString()));
}

void FileBrowserWindow::CancelEditor() { Apply(actions_.CancelEditor()); }
void FileBrowserWindow::ToggleServerView() { Apply(actions_.ToggleServerView()); }
void FileBrowserWindow::EraseSelected() { Apply(actions_.EraseSelected()); }
void FileBrowserWindow::StartRename() { Apply(actions_.StartRename()); }
// TransferSelected returns no step, so nothing is relaid out afterwards.
void FileBrowserWindow::TransferSelected() { actions_.TransferSelected(); }

void FileBrowserWindow::resizeEvent(QResizeEvent*) { Relayout(); }

void FileBrowserWindow::wheelEvent(QWheelEvent* e) {
    // 120 angle units make one wheel notch. Smaller deltas from smooth-scrolling devices round to
    // zero steps. Wheeling away from the user gives a positive y, which lowers the value and
    // scrolls up. setValue clamps to the range and fires the scroll slot.
    const int steps = e->angleDelta().y() / 120;
    scrollBar_->setValue(scrollBar_->value() - steps * scrollBar_->singleStep());
}

FileBrowserWindow* OpenFileBrowser(QWidget* owner, BrowserPurpose purpose) {
    server::AppSettings settings;
    server::loadSettings(settings);
    // The purpose picks one of the settings' default folders. When the resolved path is not a
    // directory, StartFolder falls back to the executable's folder.
    const std::string folder =
        StartFolder(platform::ResolveFolderPath(settings.defaultFolders[size_t(DefaultFolderIndex(purpose))]));
    lastBrowser = new FileBrowserWindow(purpose, folder, owner);
    lastBrowser->show();
    return lastBrowser;
}

FileBrowserWindow* CurrentFileBrowser() { return lastBrowser; }

}  // namespace shell
