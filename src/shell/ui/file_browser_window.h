#pragma once
// The file browser ("CustomFileBrowser"): a grid of folder and file buttons under a path bar,
// opened for one purpose (DICOM folder, session load/save, server management, AI model, PNG
// image or label folder). The listing and layout rules live in shell::FileBrowserModel.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/file_browser_model.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace shell {

// Operations of later subsystems the browser starts; empty ones are skipped.
struct BrowserPlugins {
    // Purposes 4 and 5: load the model at the path; false shows "Failed to load ONNX model.".
    std::function<bool(const std::string& modelPath, int32_t purpose)> loadModel;
};
BrowserPlugins& BrowserHooks();

class FileBrowserWindow : public QWidget {
public:
    FileBrowserWindow(int32_t purpose, const std::string& startFolder, QWidget* owner = nullptr);
    FileBrowserModel& Model() { return model_; }
    // Lists the current folder again and rebuilds the grid and path bar.
    void Refresh();

    // The actions behind the buttons, callable directly by tests.
    void ClickEntry(bool folder, int index);
    void ClickPathButton(int k);  // 0 = "Root"
    void ClickAction();
    void ConfirmEditor();
    void CancelEditor();
    void ToggleServerView();
    void EraseSelected();
    void StartRename();
    void TransferSelected();

protected:
    void resizeEvent(QResizeEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    void BuildPurposeControls();
    void Relayout();
    void RebuildGrid();
    void RebuildPathBar();
    void UpdateServerButtons();
    void OpenEditor(const QString& text, const QString& confirmLabel, bool rename);
    void SaveAs(const std::string& path);
    void LoadServerList();
    // The selected file of the current view; empty (after telling the user) when there is none.
    std::string SelectionOrReport();

    FileBrowserModel model_;
    QWidget* pathBar_;
    QWidget* folderArea_;
    QScrollBar* scrollBar_;
    QPushButton* actionButton_ = nullptr;
    QPushButton* viewToggle_ = nullptr;
    QPushButton* eraseButton_ = nullptr;
    QPushButton* renameButton_ = nullptr;
    QPushButton* transferButton_ = nullptr;
    QLineEdit* editor_ = nullptr;
    QPushButton* editorConfirm_ = nullptr;
    QPushButton* editorCancel_ = nullptr;
    bool renaming_ = false, renamingOnServer_ = false;
    std::string renameSource_;
    std::vector<QLineEdit*> sizeBoxes_;  // purpose 6
    QComboBox* groupChoice_ = nullptr;   // purpose 7
    QLineEdit* labelValueBox_ = nullptr;
    int32_t pathBarHeight_ = 40;
};

// Opens a browser for the purpose, starting in the purpose's default folder.
FileBrowserWindow* OpenFileBrowser(QWidget* owner, int32_t purpose);
// The browser opened last, while it is open.
FileBrowserWindow* CurrentFileBrowser();

}  // namespace shell
