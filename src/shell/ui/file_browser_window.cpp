#include "shell/ui/file_browser_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopWidget>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <filesystem>
#include <system_error>

#include "dataset/dataset_state.h"
#include "dataset/folder_import.h"
#include "dicom/ui/dicom_series_window.h"
#include "platform/folder_path.h"
#include "platform/message_box.h"
#include "server/app_settings.h"
#include "server/file_server_client.h"
#include "session/session_file.h"
#include "shell/ui/progress_window.h"
#include "viewer/ui/slice_viewer_window.h"
#include "volume/volume_state.h"

namespace fs = std::filesystem;

namespace shell {
namespace {

QPointer<FileBrowserWindow> lastBrowser;

using platform::MessageIcon;

void Info(QWidget* owner, const std::string& text, const std::string& caption) {
    platform::ShowMessage(owner, text, caption, MessageIcon::Information);
}

void Error(QWidget* owner, const std::string& text, const std::string& caption) {
    platform::ShowMessage(owner, text, caption, MessageIcon::Error);
}

QString EntryStyle(bool folder, bool selected) {
    if (folder) return "QPushButton { background: rgb(240,240,240); color: black; border: 2px outset rgb(200,200,200); }";
    if (selected) return "QPushButton { background: rgb(180,210,255); color: rgb(0,0,120); border: 2px outset rgb(150,180,230); }";
    return "QPushButton { background: rgb(230,240,255); color: rgb(0,80,200); border: 2px outset rgb(200,210,230); }";
}

int ReadInteger(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().left(31).toInt(&ok);
    return ok ? value : 0;
}

// The transfer callbacks' reports on the progress window.
platform::TransferProgress TransferReports(platform::ProgressSink& sink) {
    return [&sink](int64_t done, int64_t total) {
        const uint64_t d = uint64_t(std::max<int64_t>(done, 0)), t = uint64_t(std::max<int64_t>(total, 0));
        sink.SetBar(TransferPercent(d, t));
        sink.SetStatus(TransferProgressText(d, t));
    };
}

}  // namespace

BrowserPlugins& BrowserHooks() {
    static BrowserPlugins plugins;
    return plugins;
}

FileBrowserWindow::FileBrowserWindow(int32_t purpose, const std::string& startFolder, QWidget* owner)
    : QWidget(owner, Qt::Window), model_(purpose, startFolder) {
    setObjectName("CustomFileBrowser");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(BrowserTitle(purpose));
    const QRect work = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                                      : QRect(0, 0, 1280, 1024);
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
        model_.ScrollTo(value, folderArea_->height());
        RebuildGrid();
    });
    const char* action = ActionButtonLabel(purpose);
    if (*action) {
        actionButton_ = new QPushButton(action, this);
        actionButton_->setObjectName("ActionButton");
        connect(actionButton_, &QPushButton::clicked, this, [this] { ClickAction(); });
    }
    BuildPurposeControls();
    try {
        model_.ListLocal();
        Relayout();
    } catch (const std::exception&) {
        platform::ShowMessage(this, "Failed to initialize folder list.", "File Browser", MessageIcon::Warning);
    } catch (...) {
        platform::ShowMessage(this, "An error occurred while opening the browser.", "File Browser", MessageIcon::Warning);
    }
}

void FileBrowserWindow::BuildPurposeControls() {
    const int32_t purpose = model_.purpose();
    if (purpose == 3) {
        viewToggle_ = new QPushButton("Local", this);
        viewToggle_->setObjectName("ViewToggle");
        eraseButton_ = new QPushButton("Erase", this);
        eraseButton_->setObjectName("Erase");
        renameButton_ = new QPushButton("Rename", this);
        renameButton_->setObjectName("Rename");
        transferButton_ = new QPushButton("Upload", this);
        transferButton_->setObjectName("Transfer");
        for (QPushButton* b : {eraseButton_, renameButton_, transferButton_}) b->hide();
        connect(viewToggle_, &QPushButton::clicked, this, [this] { ToggleServerView(); });
        connect(eraseButton_, &QPushButton::clicked, this, [this] { EraseSelected(); });
        connect(renameButton_, &QPushButton::clicked, this, [this] { StartRename(); });
        connect(transferButton_, &QPushButton::clicked, this, [this] { TransferSelected(); });
    } else if (purpose == 6) {
        for (int i = 0; i < 3; ++i) {
            auto* box = new QLineEdit("0", this);
            box->setObjectName(QString("ImportSize%1").arg(i));
            sizeBoxes_.push_back(box);
        }
    } else if (purpose == 7 && !volume::CurrentVolume().groups.empty()) {
        const auto& groups = volume::CurrentVolume().groups;
        auto& values = dataset::LabelImportValues();
        values.resize(groups.size(), 0);
        groupChoice_ = new QComboBox(this);
        groupChoice_->setObjectName("LabelGroup");
        for (const auto& g : groups) groupChoice_->addItem(QString::fromStdString(g.name));
        labelValueBox_ = new QLineEdit(QString::number(values[0]), this);
        labelValueBox_->setObjectName("LabelValue");
        connect(groupChoice_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
            const auto& v = dataset::LabelImportValues();
            if (index >= 0 && index < int(v.size())) labelValueBox_->setText(QString::number(v[size_t(index)]));
        });
        connect(labelValueBox_, &QLineEdit::textEdited, this, [this](const QString& text) {
            auto& v = dataset::LabelImportValues();
            const int index = groupChoice_->currentIndex();
            bool ok = false;
            const int value = text.trimmed().toInt(&ok);
            if (ok && value >= 0 && index >= 0 && index < int(v.size())) v[size_t(index)] = value;
        });
    }
}

void FileBrowserWindow::Relayout() {
    const int W = width(), H = height();
    RebuildPathBar();
    pathBar_->setGeometry(0, 0, W, pathBarHeight_);
    const int areaHeight = std::max(0, H - pathBarHeight_ - 50);
    folderArea_->setGeometry(0, pathBarHeight_, W - 16, areaHeight);
    scrollBar_->setGeometry(W - 16, pathBarHeight_, 16, areaHeight);
    if (actionButton_) actionButton_->setGeometry(W - 90, H - 40, 80, 30);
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
    model_.ScrollTo(0, areaHeight);
    RebuildGrid();
}

void FileBrowserWindow::RebuildPathBar() {
    for (QObject* child : pathBar_->children()) delete child;
    const PathBarLayout bar = model_.LayoutPathBar(width(), height());
    pathBarHeight_ = bar.height;
    for (size_t k = 0; k < bar.buttons.size(); ++k) {
        const PathButton& b = bar.buttons[k];
        auto* button = new QPushButton(QString::fromStdString(b.label), pathBar_);
        button->setObjectName(QString("PathButton%1").arg(k));
        button->setGeometry(b.rect.x, b.rect.y, b.rect.width, b.rect.height);
        if (model_.serverView()) button->setEnabled(false);
        else connect(button, &QPushButton::clicked, this, [this, k] { ClickPathButton(int(k)); });
        button->show();
    }
}

void FileBrowserWindow::RebuildGrid() {
    for (QObject* child : folderArea_->children()) delete child;
    const auto entries = model_.LayoutGrid(folderArea_->width());
    int folderIndex = 0, fileIndex = 0;
    for (const GridEntry& e : entries) {
        const int index = e.isFolder ? folderIndex++ : fileIndex++;
        auto* button = new QPushButton(QString::fromStdString(e.name), folderArea_);
        button->setObjectName(QString(e.isFolder ? "Folder%1" : "File%1").arg(index));
        button->setGeometry(e.rect.x, e.rect.y, e.rect.width, e.rect.height);
        button->setStyleSheet(EntryStyle(e.isFolder, model_.purpose() == 3 && !e.isFolder && index == model_.selection()));
        connect(button, &QPushButton::clicked, this, [this, folder = e.isFolder, index] { ClickEntry(folder, index); });
        button->show();
    }
    const QSignalBlocker block(scrollBar_);
    scrollBar_->setPageStep(folderArea_->height());
    scrollBar_->setRange(0, std::max(0, model_.GridContentHeight() - folderArea_->height()));
    scrollBar_->setValue(model_.scrollOffset());
}

void FileBrowserWindow::Refresh() {
    if (!model_.serverView()) model_.ListLocal();
    Relayout();
}

void FileBrowserWindow::UpdateServerButtons() {
    if (model_.purpose() != 3) return;
    const int W = width(), H = height();
    viewToggle_->setGeometry(W - 90, 5, 80, 30);
    transferButton_->setGeometry(W - 100, H - 40, 90, 30);
    renameButton_->setGeometry(W - 185, H - 40, 80, 30);
    eraseButton_->setGeometry(W - 260, H - 40, 70, 30);
    transferButton_->setText(model_.serverView() ? "Download" : "Upload");
    const bool hasSelection = !model_.SelectedName().empty();
    for (QPushButton* b : {eraseButton_, renameButton_, transferButton_}) {
        b->setVisible(!renaming_);
        b->setEnabled(hasSelection);
    }
    viewToggle_->setVisible(!renaming_);
}

void FileBrowserWindow::ClickEntry(bool folder, int index) {
    if (folder) {
        model_.OpenFolder(index);
        Relayout();
        return;
    }
    if (index < 0 || index >= int(model_.files().size())) return;
    const std::string name = model_.files()[size_t(index)];
    const std::string path = model_.PathInCurrent(name);
    switch (model_.purpose()) {
    case 1: {
        const session::SessionResult r = session::LoadSession(path);
        if (!r.ok) {
            // A file of another kind gets the plain box; damaged or unreadable ones the error icon.
            platform::ShowMessage(this, r.message, "Error",
                                  r.message == "Invalid .kiv file" ? MessageIcon::None : MessageIcon::Error);
            return;
        }
        close();
        viewer::ui::OpenViewer();
        return;
    }
    case 2:
        if (platform::AskYesNo(this, "Overwrite " + name + "?", "Confirm")) {
            SaveAs(path);
            CancelEditor();
        }
        return;
    case 3:
        model_.Select(index);
        RebuildGrid();
        UpdateServerButtons();
        return;
    case 4:
    case 5:
        if (!BrowserHooks().loadModel || !BrowserHooks().loadModel(path, model_.purpose())) {
            Error(this, "Failed to load ONNX model.", "Error");
            return;
        }
        close();
        return;
    default: return;
    }
}

void FileBrowserWindow::ClickPathButton(int k) {
    if (model_.serverView()) return;
    if (k == 0) model_.GoRoot();
    else model_.GoComponent(k);
    Relayout();
}

void FileBrowserWindow::SaveAs(const std::string& path) {
    const session::SessionResult r = session::SaveSession(path);
    if (r.ok) Info(this, "Saved to " + path, "Info");
    else Error(this, r.message, "Error");
    if (!model_.serverView()) Refresh();
}

void FileBrowserWindow::ClickAction() {
    const std::string folder = model_.currentFolder();
    switch (model_.purpose()) {
    case 0: {
        QPointer<FileBrowserWindow> self = this;
        dicom::SetSeriesLoadedHook([self] {
            if (self) self->close();
            viewer::ui::OpenViewer();
        });
        dicom::InspectDicomFolder(folder);
        return;
    }
    case 2: OpenEditor("", "Save", false); return;
    case 6:
        if (dataset::LoadImageFolder(folder, ReadInteger(sizeBoxes_[0]->text()), ReadInteger(sizeBoxes_[1]->text()),
                                     ReadInteger(sizeBoxes_[2]->text()), this)) {
            close();
            viewer::ui::OpenViewer();
        }
        return;
    case 7:
        if (dataset::LoadLabelFolder(folder, volume::ApplyMode(volume::Viewer().applyMode), this)) volume::RepaintViewer();
        return;
    default: return;  // "Select AI model": the model is chosen by clicking its entry
    }
}

void FileBrowserWindow::OpenEditor(const QString& text, const QString& confirmLabel, bool rename) {
    renaming_ = rename;
    if (actionButton_) actionButton_->hide();
    if (!editor_) {
        editor_ = new QLineEdit(this);
        editor_->setObjectName("NameEditor");
        editorConfirm_ = new QPushButton(this);
        editorConfirm_->setObjectName("EditorConfirm");
        editorCancel_ = new QPushButton("Cancel", this);
        editorCancel_->setObjectName("EditorCancel");
        connect(editorConfirm_, &QPushButton::clicked, this, [this] { ConfirmEditor(); });
        connect(editorCancel_, &QPushButton::clicked, this, [this] { CancelEditor(); });
        connect(editor_, &QLineEdit::returnPressed, this, [this] { ConfirmEditor(); });
    }
    editor_->setText(text);
    editorConfirm_->setText(confirmLabel);
    for (QWidget* w : {static_cast<QWidget*>(editor_), static_cast<QWidget*>(editorConfirm_), static_cast<QWidget*>(editorCancel_)})
        w->show();
    Relayout();
    editor_->setFocus();
}

void FileBrowserWindow::CancelEditor() {
    if (editor_) {
        editor_->hide();
        editorConfirm_->hide();
        editorCancel_->hide();
    }
    renaming_ = false;
    if (actionButton_) actionButton_->show();
    UpdateServerButtons();
}

void FileBrowserWindow::ConfirmEditor() {
    if (!editor_ || editor_->isHidden()) return;
    const std::string text = editor_->text().toStdString();
    if (!renaming_) {
        if (text.empty()) {
            platform::ShowMessage(this, "Enter a filename!", "Warning", MessageIcon::Warning);
            return;
        }
        SaveAs(model_.PathInCurrent(SaveFileName(text)));
        CancelEditor();
        return;
    }
    if (text.empty()) {
        platform::ShowMessage(this, "Enter a new name!", "Warning", MessageIcon::Warning);
        return;
    }
    const std::string newName = RenamedFileName(text);
    if (renamingOnServer_) {
        std::string message;
        const bool ok = server::Client().RenameFile(renameSource_, newName, message);
        platform::ShowMessage(this, !message.empty() ? message : ok ? "Rename succeeded." : "Rename failed.",
                              "Server Rename", ok ? MessageIcon::Information : MessageIcon::Error);
    } else {
        const fs::path base = model_.BaseFolder();
        std::error_code ec;
        // Never replace another file by renaming onto its name.
        const bool taken = fs::exists(base / newName, ec);
        if (!taken) fs::rename(base / renameSource_, base / newName, ec);
        const bool ok = !taken && !ec;
        platform::ShowMessage(this, ok ? "Local rename succeeded." : "Local rename failed.", "Local Rename",
                              ok ? MessageIcon::Information : MessageIcon::Error);
        if (ok) {
            model_.ListLocal();
            model_.Select(-1);
        }
    }
    CancelEditor();
    Relayout();
}

void FileBrowserWindow::LoadServerList() {
    std::vector<std::string> names;
    std::string message;
    if (!server::Client().ListFiles(".", names, message)) {
        Error(this, message, "Server file list error");
        model_.ShowLocalView();
    } else {
        model_.ShowServerView(names);
    }
}

void FileBrowserWindow::ToggleServerView() {
    if (model_.serverView()) model_.ShowLocalView();
    else LoadServerList();
    const bool server = model_.serverView();
    viewToggle_->setText(server ? "Server" : "Local");
    setWindowTitle(server ? "Select a server file to manage" : "Select a local file to manage");
    Relayout();
}

std::string FileBrowserWindow::SelectionOrReport() {
    const std::string name = model_.SelectedName();
    if (name.empty()) Info(this, model_.serverView() ? "No server file selected." : "No local file selected.", "Info");
    return name;
}

void FileBrowserWindow::EraseSelected() {
    const std::string name = SelectionOrReport();
    if (name.empty()) return;
    const bool server = model_.serverView();
    if (!platform::AskYesNo(this, (server ? "Delete server file: " : "Delete local file: ") + name + " ?",
                            "Confirm delete"))
        return;
    if (server) {
        std::string message;
        const bool ok = server::Client().EraseFile(name, message);
        platform::ShowMessage(this, !message.empty() ? message : ok ? "Delete succeeded." : "Delete failed.",
                              "Server Erase", ok ? MessageIcon::Information : MessageIcon::Error);
        if (ok) LoadServerList();
    } else {
        std::error_code ec;
        const bool ok = fs::remove(fs::path(model_.BaseFolder()) / name, ec) && !ec;
        platform::ShowMessage(this, ok ? "Local file deleted." : "Local file delete failed.", "Local Erase",
                              ok ? MessageIcon::Information : MessageIcon::Error);
        if (ok) model_.ShowLocalView();
    }
    Relayout();
}

void FileBrowserWindow::StartRename() {
    const std::string name = SelectionOrReport();
    if (name.empty()) return;
    renameSource_ = name;
    renamingOnServer_ = model_.serverView();
    OpenEditor(QString::fromStdString(NameWithoutExtension(name)), "Rename", true);
}

void FileBrowserWindow::TransferSelected() {
    const std::string name = SelectionOrReport();
    if (name.empty()) return;
    const bool server = model_.serverView();
    struct Result {
        bool ok = false;
        std::string message;
    };
    auto result = std::make_shared<Result>();
    if (!server) {
        const std::string local = (fs::path(model_.BaseFolder()) / name).string();
        RunWithProgress("Uploading...",
                        [local, result](platform::ProgressSink& sink) {
                            sink.SetStatus("Starting upload...");
                            result->ok = server::Client().UploadFile(local, "", TransferReports(sink), result->message);
                        },
                        [this, result](const JobOutcome& outcome) {
                            if (outcome.failed) *result = {false, outcome.error};
                            const std::string& m = result->message;
                            platform::ShowMessage(this, !m.empty() ? m : result->ok ? "Upload completed" : "Upload failed",
                                                  "Upload", result->ok ? MessageIcon::Information : MessageIcon::Error);
                        });
        return;
    }
    const std::string local = DownloadPath(model_.BaseFolder(), name);
    RunWithProgress("Downloading...",
                    [name, local, result](platform::ProgressSink& sink) {
                        sink.SetStatus("Starting download...");
                        result->ok = server::Client().DownloadFile(name, local, TransferReports(sink), result->message);
                    },
                    [this, local, result](const JobOutcome& outcome) {
                        if (outcome.failed) *result = {false, outcome.error};
                        const std::string& m = result->message;
                        if (result->ok)
                            Info(this, m.empty() ? "Downloaded to:\n" + local : m + "\n\nSaved as:\n" + local, "Download");
                        else
                            Error(this, m.empty() ? "Download failed" : m, "Download");
                    });
}

void FileBrowserWindow::resizeEvent(QResizeEvent*) { Relayout(); }

void FileBrowserWindow::wheelEvent(QWheelEvent* e) {
    const int steps = e->angleDelta().y() / 120;
    scrollBar_->setValue(scrollBar_->value() - steps * scrollBar_->singleStep());
}

FileBrowserWindow* OpenFileBrowser(QWidget* owner, int32_t purpose) {
    server::AppSettings settings;
    server::loadSettings(settings);
    const std::string folder =
        StartFolder(platform::ResolveFolderPath(settings.defaultFolders[size_t(DefaultFolderIndex(purpose))]));
    lastBrowser = new FileBrowserWindow(purpose, folder, owner);
    lastBrowser->show();
    return lastBrowser;
}

FileBrowserWindow* CurrentFileBrowser() { return lastBrowser; }

}  // namespace shell
