#pragma once
// What the file browser's clicks and buttons do, without any window: loading and saving
// sessions, managing local and server session files, the folder imports, the DICOM inspection
// and the model choice. Messages go to the owner window through platform::ShowMessage; the
// window shows the model and the editor state and carries out the returned step.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/message_box.h"
#include "shell/background_job.h"
#include "shell/file_browser_model.h"

namespace shell {

// Operations of window packages the browser starts; the application installs them at start-up.
// Empty ones are skipped.
struct BrowserPlugins {
    // AiModel and RoutineModel: load the model at the path; false shows "Failed to load ONNX model.".
    std::function<bool(const std::string& modelPath, BrowserPurpose purpose)> loadModel;
    // DicomFolder: scan the folder and let the user choose a series; `loaded` runs once a series
    // has become the current volume.
    std::function<void(const std::string& folder, std::function<void()> loaded)> inspectDicomFolder;
    // Shows the current volume in the slice viewer, opening the viewer when needed.
    std::function<void()> showViewer;
};
BrowserPlugins& BrowserHooks();

// What the window does after an action.
enum class BrowserStep {
    Stay,     // nothing to show beyond the messages already given
    Refresh,  // the listing, selection, view or editor changed: lay out again
    Close,    // the purpose is done: close the browser
};

// The one-line editor at the bottom: the save editor (SaveSession) or the rename editor.
struct NameEditor {
    bool open = false;
    bool renaming = false;
    bool onServer = false;    // renaming a server file
    std::string source;       // the file being renamed
    std::string initialText;  // what the edit box shows when it opens
};

class FileBrowserActions {
public:
    FileBrowserActions(BrowserPurpose purpose, std::string startFolder, platform::WindowHandle owner = nullptr,
                       JobRunner runJob = RunJobHere);

    FileBrowserModel& Model() { return model_; }
    const FileBrowserModel& Model() const { return model_; }
    const NameEditor& Editor() const { return editor_; }
    // The purpose's title, or the managed view's once the view has been toggled.
    const std::string& Title() const { return title_; }

    BrowserStep ClickFolder(int index);
    BrowserStep ClickPathButton(int k);  // 0 = "Root"
    BrowserStep ClickFile(int index);

    // The action buttons. Inspect: `closeBrowser` runs once a series has been loaded, before the
    // viewer shows it.
    void Inspect(std::function<void()> closeBrowser);
    BrowserStep OpenSaveEditor();
    // The three size boxes' texts (leading integers; anything else reads as 0).
    BrowserStep LoadImageFolder(const std::string& widthText, const std::string& heightText,
                                const std::string& depthText);
    BrowserStep LoadLabelFolder();

    // The label import value of a group, and the value box's text stored for it: the text's
    // leading integer, 0 when it has none or is negative.
    int32_t LabelValue(int group) const;
    void SetLabelValueText(int group, const std::string& text);

    BrowserStep ConfirmEditor(const std::string& text);
    BrowserStep CancelEditor();

    // ManageSessions.
    BrowserStep ToggleServerView();
    BrowserStep EraseSelected();
    BrowserStep StartRename();
    // Upload in the local view, download in the server view, through the job runner.
    void TransferSelected();

private:
    void SaveAs(const std::string& path);
    void LoadServerList();
    // The selected file of the current view; empty (after telling the user) when there is none.
    std::string SelectionOrReport();
    void RenameLocal(const std::string& newName);

    FileBrowserModel model_;
    platform::WindowHandle owner_;
    JobRunner runJob_;
    NameEditor editor_;
    std::string title_;
};

// Renames within the file system without ever replacing an existing file; false when `to`
// exists or the rename fails.
bool RenameWithoutReplacing(const std::string& from, const std::string& to);

}  // namespace shell
