// Opens the application's real windows in the states worth looking at and saves a picture of
// each: the login window, the main window, the file browser (DICOM folder, save, server view)
// and the slice viewer with three overlapping groups on a real series. Run it through
// tools/screenshots/take_screenshots.sh, which provides the X server and the file server.
//
//   quorvel_screenshot_tour OUTDIR HOST PORT USER PASSWORD DICOM_FOLDER WORK_FOLDER

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/main_window.h"
#include "app/ui/window_plugins.h"
#include "dicom/dicom_series.h"
#include "dicom/dicom_volume.h"
#include "platform/message_box.h"
#include "server/file_server_client.h"
#include "server/server_address.h"
#include "server/ui/login_window.h"
#include "session/session_file.h"
#include "shell/ui/file_browser_window.h"
#include "tools/ui/tool_popups.h"
#include "viewer/ui/slice_viewer_window.h"
#include "volume/volume_state.h"

namespace {

// Folder from argv[1] that Save writes every picture into.
std::string outDir;

// Ten rounds of event processing let pending layout and paint events reach the widget before it is
// grabbed.
void Settle() {
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

// Writes the widget's rendering to OUTDIR/name.png, printing the path on success or an error line
// on stderr; the tour carries on either way.
void Save(QWidget* w, const char* name) {
    Settle();
    const std::string path = outDir + "/" + name + ".png";
    if (!w->grab().save(QString::fromStdString(path))) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    else std::printf("%s\n", path.c_str());
}

// Looks up a child of type T by object name "control" plus the id, e.g. 1101 gives "control1101";
// findChild yields null when there is none, and callers dereference the result directly.
template <typename T>
T* Control(QWidget* window, int id) {
    return window->findChild<T*>(QString("control%1").arg(id));
}

// Fills in the login window as soon as it is up and presses Login.
void AnswerLogin(const QString& user, const QString& password) {
    // Rearms itself every 50 ms until a modal widget is active and then treats it as the login
    // window, so main must queue it before calling StartUp.
    QTimer::singleShot(50, [user, password] {
        QWidget* login = QApplication::activeModalWidget();
        if (!login) return AnswerLogin(user, password);
        Control<QLineEdit>(login, 1101)->setText(user);
        Control<QLineEdit>(login, 1102)->setText(password);
        // Captured before the click, while the filled-in fields are still on screen.
        Save(login, "1-login");
        Control<QPushButton>(login, 1104)->click();
    });
}

// Three overlapping discs in the middle slice: groups 0 and 1 overlap, 1 and 2 overlap.
void PaintGroups() {
    // The disc loop below sets bits 0 to 2 and assumes these three groups hold those positions.
    volume::CreateMaskGroup("Brain", 0);
    volume::CreateMaskGroup("Ventricles", 2);
    volume::CreateMaskGroup("Lesion", 3);
    volume::Volume& v = volume::CurrentVolume();
    volume::Viewer().currentSlice = v.depth / 2;
    // r is a fifth of the shorter side; for a 256 x 256 slice, cx = cy = 128 and r = 51, giving
    // centres (103,128), (153,128) and (179,153).
    const int cx = v.width / 2, cy = v.height / 2, r = std::min(v.width, v.height) / 5;
    const int centres[3][2] = {{cx - r / 2, cy}, {cx + r / 2, cy}, {cx + r, cy + r / 2}};
    // Every slice gets the same discs: bit g is ORed into each voxel within r of centre g, so
    // voxels inside two discs carry two bits; the index is z * SliceSize() + y * width + x.
    for (int z = 0; z < v.depth; ++z)
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x)
                for (int g = 0; g < 3; ++g) {
                    const int dx = x - centres[g][0], dy = y - centres[g][1];
                    if (dx * dx + dy * dy <= r * r)
                        v.editMask[size_t(z) * v.SliceSize() + size_t(y) * size_t(v.width) + size_t(x)] |= uint8_t(1 << g);
                }
    volume::Viewer().selectedGroup = 2;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Exit code 2 stands for bad arguments or an unparsable address, 1 for a failed login or load.
    if (argc != 8) {
        std::fprintf(stderr, "usage: quorvel_screenshot_tour OUTDIR HOST PORT USER PASSWORD DICOM_FOLDER WORK_FOLDER\n");
        return 2;
    }
    outDir = argv[1];
    const std::string dicomFolder = argv[6], workFolder = argv[7];
    // HOST and PORT are joined as host:port, and the parsed address is written into the current
    // server address.
    if (!server::ParseServerAddress(std::string(argv[2]) + ":" + argv[3], server::CurrentServerAddress())) return 2;
    platform::SetMessagePresenter(std::make_shared<platform::StderrMessagePresenter>());
    tools::ui::InstallToolPopups();
    app::InstallWindowPlugins();

    app::MainWindow mainWindow;
    // The login answer is queued before StartUp, which is where the login window appears.
    AnswerLogin(argv[4], argv[5]);
    if (!mainWindow.StartUp()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    mainWindow.show();
    Save(&mainWindow, "2-main-window");

    std::vector<dicom::DicomSeries> series;
    // The second call runs only after a successful scan and loads the first series found.
    if (!dicom::ScanDicomFolder(dicomFolder, series) || !dicom::LoadDicomSeries(series[0].files)) {
        std::fprintf(stderr, "cannot load a series from %s\n", dicomFolder.c_str());
        return 1;
    }
    PaintGroups();
    const std::string session = (std::filesystem::path(workFolder) / "brain.kiv").string();
    // Saving and uploading the painted session gives the server view an entry to show; the
    // upload's outcome and message are not checked.
    session::SaveSession(session);
    std::string message;
    server::Client().UploadFile(session, "", {}, message);

    // Opened on the parent folder so the DICOM folder itself appears as an entry.
    auto* dicomBrowser = new shell::FileBrowserWindow(shell::BrowserPurpose::DicomFolder, std::filesystem::path(dicomFolder).parent_path().string());
    dicomBrowser->show();
    Save(dicomBrowser, "3-browser-load-dicom");
    dicomBrowser->close();
    auto* saveBrowser = new shell::FileBrowserWindow(shell::BrowserPurpose::SaveSession, workFolder);
    saveBrowser->show();
    saveBrowser->ClickAction();  // the name editor
    Save(saveBrowser, "4-browser-save");
    saveBrowser->close();
    auto* serverBrowser = new shell::FileBrowserWindow(shell::BrowserPurpose::ManageSessions, workFolder);
    serverBrowser->show();
    // Switches to the server's listing and selects its first entry before the picture.
    serverBrowser->ToggleServerView();
    serverBrowser->ClickEntry(false, 0);
    Save(serverBrowser, "5-browser-server-view");
    serverBrowser->close();

    viewer::ui::SliceViewerWindow* viewer = ::viewer::ui::OpenViewer();
    // The pointer is moved back over the slice after the press so the brush outline is drawn
    // there.
    viewer->Controller().Move(300, 260, false, false, false);
    viewer->Controller().LeftPress(560, 270);  // "Draw": the brush outline shows
    viewer->Controller().Move(300, 260, false, false, false);
    Save(viewer, "6-viewer-overlapping-groups");
    // Tool 3 is the one whose preview and popup are captured as the threshold shots; the move
    // refreshes the preview under the pointer.
    viewer->Controller().SelectTool(3);
    viewer->Controller().Move(200, 300, false, false, false);
    Save(viewer, "7-viewer-threshold-preview");
    // The popup is captured only if it could be opened.
    if (QWidget* popup = tools::ui::OpenToolPopup(3)) Save(popup, "8-threshold-popup");
    return 0;
}
