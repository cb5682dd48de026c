#pragma once
// The file browser ("CustomFileBrowser"): a grid of folder and file buttons under a path bar,
// opened for one purpose (DICOM folder, session load/save, server management, AI model, PNG
// image or label folder). What is listed lives in shell::FileBrowserModel, what the clicks do in
// shell::FileBrowserActions; this window lays out the controls and forwards their events.

#include <QWidget>

#include <string>
#include <vector>

#include "shell/file_browser_actions.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace shell {

class FileBrowserWindow : public QWidget {
public:
    FileBrowserWindow(BrowserPurpose purpose, const std::string& startFolder, QWidget* owner = nullptr);
    FileBrowserModel& Model() { return actions_.Model(); }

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
    void Apply(BrowserStep step);
    void BuildPurposeControls();
    void ShowEditorState();
    void Relayout();
    void RebuildGrid();
    void RebuildPathBar();
    void UpdateServerButtons();

    FileBrowserActions actions_;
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
    std::vector<QLineEdit*> sizeBoxes_;  // ImageFolder
    QComboBox* groupChoice_ = nullptr;   // LabelFolder
    QLineEdit* labelValueBox_ = nullptr;
    int32_t pathBarHeight_ = 40;
};

// Opens a browser for the purpose, starting in the purpose's default folder.
FileBrowserWindow* OpenFileBrowser(QWidget* owner, BrowserPurpose purpose);
// The browser opened last, while it is open.
FileBrowserWindow* CurrentFileBrowser();

}  // namespace shell
