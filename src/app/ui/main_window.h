#pragma once
// The main window "QuorvelAIBridge": no view of its own, a menu that opens the other windows,
// and a title that names the current session file and shows unsaved changes.

#include <QMainWindow>

namespace app {

// Menu command identifiers.
enum Command {
    LoadDicomCommand = 40001,
    LoadSessionCommand = 40002,
    SaveSessionCommand = 40003,
    ServerCommand = 40004,
    LoadImageCommand = 40005,
    LoadLabelCommand = 40006,
    ExportCommand = 40011,
    DefaultFoldersCommand = 40020,
    OptionsCommand = 40021,
    CreditCommand = 40030,
};

inline constexpr char CreditText[] = "QuorvelAI Bridge, Version 1.0, the Quorvel developers";

class MainWindow : public QMainWindow {
public:
    MainWindow();
    ~MainWindow() override;

    // Runs the login window. True when a user logged in: the menu is built and the window is
    // ready to show. False: the window has closed itself and the program should end.
    bool StartUp();
    // Opens the window of a menu command; unknown identifiers do nothing.
    void RunCommand(int command);

protected:
    // Asks before unsaved changes are lost; closing ends the application.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void BuildMenu();
    // Opens a modeless preference dialog centred on this window.
    void OpenDialog(QDialog* dialog);

    QRect lastGeometry_;
    bool adjusting_ = false;
    bool loggedIn_ = false;
};

}  // namespace app
