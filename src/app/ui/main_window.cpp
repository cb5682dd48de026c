/*
 * The main window owns no view; after a successful login it builds a menu from the MenuItems table
 * and routes every action through RunCommand, which opens a file browser for a given purpose, the
 * export dialog, a preference dialog or the credit message. StartUp has to succeed before the
 * window is shown: it runs the login, builds the menu, applies the overlap interval from settings
 * and sizes the window. The title follows the volume state through a hook that may fire on worker
 * threads and is marshalled to this window's thread. Resizes are kept to the design aspect ratio,
 * with lastGeometry_ and adjusting_ shared between resizeEvent and moveEvent.
 */
#include "app/ui/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTimer>

#include "app/ui/default_folders_dialog.h"
#include "app/ui/options_dialog.h"
#include "dataset/ui/export_dataset_window.h"
#include "platform/message_box.h"
#include "platform/ui/aspect_resize.h"
#include "platform/ui/window_thread.h"
#include "server/app_settings.h"
#include "server/file_server_client.h"
#include "server/ui/login_window.h"
#include "session/session_file.h"
#include "shell/ui/file_browser_window.h"
#include "shell/unsaved_changes.h"
#include "viewer/save_shortcut.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace app {

namespace {
// The design size of the client area; the menu bar height is added on top of it.
constexpr int DesignWidth = 1080, DesignHeight = 720;

struct MenuItem {
    const char* menu;
    const char* item;
    int command;
};
// BuildMenu compares each entry only with the menu just made, so entries of one menu must stay
// next to each other or a second menu of the same title is created.
constexpr MenuItem MenuItems[] = {
    {"File", "Load DICOM", LoadDicomCommand},
    {"File", "Load", LoadSessionCommand},
    {"File", "Save", SaveSessionCommand},
    {"File", "Server", ServerCommand},
    {"Dataset", "Export", ExportCommand},
    {"Dataset", "Load image", LoadImageCommand},
    {"Dataset", "Load label", LoadLabelCommand},
    {"Preference", "Default folders", DefaultFoldersCommand},
    {"Preference", "Options", OptionsCommand},
    {"Help", "Credit", CreditCommand},
};
}  // namespace

MainWindow::MainWindow() {
    setObjectName("QuorvelAIBridge");
    setWindowTitle("QuorvelAIBridge");
    setCentralWidget(new QWidget(this));
    setFocusPolicy(Qt::StrongFocus);
    // Tools, the routine replay and AI jobs mark the session modified from their worker threads.
    volume::SetMainTitleHook([this](const std::string& title) {
        // The hook may fire on a worker thread, so the title is converted to a QString at once and
        // setWindowTitle runs on this window's thread.
        platform::RunOnThreadOf(this, [this, text = QString::fromStdString(title)] { setWindowTitle(text); });
    });
}

// Clearing the hook stops it from calling into a destroyed window.
MainWindow::~MainWindow() { volume::SetMainTitleHook({}); }

bool MainWindow::StartUp() {
    server::runLoginFlow(this);
    // A negative user id means no one logged in; the close is queued rather than done inside
    // StartUp.
    if (server::Client().userId() < 0) {
        QTimer::singleShot(0, this, &QWidget::close);
        return false;
    }
    loggedIn_ = true;
    BuildMenu();
    server::AppSettings settings;
    server::loadSettings(settings);
    volume::Viewer().overlapIntervalMs = server::overlapIntervalMs(settings.overlapIntervalIndex);
    // The menu bar's height is added so the client area keeps the design size of 1080x720.
    resize(DesignWidth, DesignHeight + menuBar()->sizeHint().height());
    // From here on lastGeometry_ is valid, which turns on the aspect correction in resizeEvent.
    lastGeometry_ = geometry();
    volume::updateMainTitle();
    return true;
}

void MainWindow::BuildMenu() {
    QMenu* menu = nullptr;
    for (const auto& entry : MenuItems) {
        if (!menu || menu->title() != entry.menu) menu = menuBar()->addMenu(entry.menu);
        QAction* action = menu->addAction(entry.item);
        // The command id is also stored on the action as a property, beside the lambda that runs
        // it.
        action->setProperty("commandId", entry.command);
        connect(action, &QAction::triggered, this, [this, command = entry.command] { RunCommand(command); });
    }
}

void MainWindow::RunCommand(int command) {
    switch (command) {
        case LoadDicomCommand: shell::OpenFileBrowser(this, shell::BrowserPurpose::DicomFolder); return;
        case LoadSessionCommand: shell::OpenFileBrowser(this, shell::BrowserPurpose::LoadSession); return;
        case SaveSessionCommand: shell::OpenFileBrowser(this, shell::BrowserPurpose::SaveSession); return;
        case ServerCommand: shell::OpenFileBrowser(this, shell::BrowserPurpose::ManageSessions); return;
        case LoadImageCommand: shell::OpenFileBrowser(this, shell::BrowserPurpose::ImageFolder); return;
        case LoadLabelCommand: shell::OpenFileBrowser(this, shell::BrowserPurpose::LabelFolder); return;
        case ExportCommand: {
            // Loaded at each use, so folders changed in the preferences take effect on the next
            // export.
            server::AppSettings settings;
            server::loadSettings(settings);
            // The "Export image:" and "Export label:" default folders.
            dataset::OpenExportDialog(this, {settings.defaultFolders[5], settings.defaultFolders[6]});
            return;
        }
        case DefaultFoldersCommand: OpenDialog(new DefaultFoldersDialog(this)); return;
        case OptionsCommand: OpenDialog(new OptionsDialog(this)); return;
        case CreditCommand:
            platform::ShowMessage(this, CreditText, "Credit", platform::MessageIcon::Information);
            return;
    }
}

void MainWindow::OpenDialog(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Centred on the frame: with its centre at (800, 500), a 536x258 dialog is placed at (532,
    // 371). The dialog deletes itself when closed.
    dialog->move(frameGeometry().center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    dialog->show();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Ctrl+S is consumed only when SaveToCurrentFile returns true; otherwise the base class
    // handles the key.
    if (event->key() == Qt::Key_S && (event->modifiers() & Qt::ControlModifier) && viewer::SaveToCurrentFile()) return;
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // When the user declines to discard unsaved changes, the close is ignored and the window stays
    // open.
    if (!shell::ConfirmDiscardUnsaved(this)) {
        event->ignore();
        return;
    }
    event->accept();
    // The viewer, the browser and the dialogs are top-level windows of their own, which would
    // keep the application running; it ends with its main window. (Before a login there is no
    // event loop yet: the entry returns by itself.)
    if (loggedIn_) QCoreApplication::quit();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // setGeometry sends a resize of its own, and adjusting_ keeps that nested resizeEvent from
    // correcting again.
    if (!adjusting_ && lastGeometry_.isValid()) {
        float scale = 1.0f;
        const QRect wanted = platform::AspectGeometry(lastGeometry_, geometry(), QSize(DesignWidth, DesignHeight),
                                                    menuBar()->height(), scale);
        if (wanted != geometry()) {
            adjusting_ = true;
            setGeometry(wanted);
            adjusting_ = false;
        }
    }
    // Recorded after every resize, corrected or not, as the base for the next correction.
    lastGeometry_ = geometry();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Moves made during an aspect adjustment are left out; resizeEvent records the final geometry
    // itself.
    if (!adjusting_) lastGeometry_ = geometry();
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    // A left-button release on this window ends any mouse grab still held by a widget.
    if (event->button() == Qt::LeftButton) {
        if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    }
    QMainWindow::mouseReleaseEvent(event);
}

}  // namespace app
