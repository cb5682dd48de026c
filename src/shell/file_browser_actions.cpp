/*
 * Carries out the file browser's actions: each handler works on model_, which holds the folder,
 * its listing, the server view and the selection, and returns a BrowserStep telling the window
 * whether to stay, redraw or close. editor_ holds the name box used both for saving under a new
 * name and for renaming, and ConfirmEditor finishes whichever it was opened for. Loading, saving,
 * deleting and renaming go to the session, dataset and server code, with results shown in message
 * boxes. Uploads and downloads run through runJob_, and their completions capture no reference to
 * this object.
 */
#include "shell/file_browser_actions.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "dataset/dataset_state.h"
#include "dataset/folder_import.h"
#include "dicom/dicom_text.h"
#include "server/file_server_client.h"
#include "server/listed_name.h"
#include "session/session_file.h"
#include "shell/unsaved_changes.h"
#include "volume/volume_state.h"

namespace fs = std::filesystem;

namespace shell {
namespace {

using platform::MessageIcon;

// Number boxes are read up to 31 characters, in the C manner.
int32_t BoxNumber(const std::string& text) { return dicom::LeadingInt(std::string_view(text).substr(0, 31)); }

// The transfer callbacks' reports on the progress window.
platform::TransferProgress TransferReports(platform::ProgressSink& sink) {
    // The lambda keeps a reference to the sink, so it may be called only while the job owning the
    // sink runs; negative counts are taken as 0.
    return [&sink](int64_t done, int64_t total) {
        const uint64_t d = uint64_t(std::max<int64_t>(done, 0)), t = uint64_t(std::max<int64_t>(total, 0));
        sink.SetBar(TransferPercent(d, t));
        sink.SetStatus(TransferProgressText(d, t));
    };
}

void ShowViewer() {
    // An unset hook shows nothing.
    if (BrowserHooks().showViewer) BrowserHooks().showViewer();
}

// Shared between a transfer job and its completion through a shared_ptr, so it lives until both
// are done.
struct TransferResult {
    bool ok = false;
    std::string message;
};

}  // namespace

BrowserPlugins& BrowserHooks() {
    // Created on first use and shared by every browser; each hook may be empty and is checked
    // before it is called.
    static BrowserPlugins plugins;
    return plugins;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only a missing flag or call goes on to the fallback; an existing target and every other
    // error fail here.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a hard link fails just as atomically when `to` exists.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    // With both names in place the old one is removed; if that fails, the new link is removed
    // again so the file keeps only its old name.
    if (unlink(from.c_str()) == 0) return true;
    unlink(to.c_str());
    return false;
}

FileBrowserActions::FileBrowserActions(BrowserPurpose purpose, std::string startFolder, platform::WindowHandle owner,
                                       JobRunner runJob)
    : model_(purpose, std::move(startFolder)), owner_(owner), runJob_(std::move(runJob)), title_(BrowserTitle(purpose)) {
    // One value per mask group: new groups start at 0, values of removed groups are dropped.
    if (purpose == BrowserPurpose::LabelFolder && !volume::CurrentVolume().groups.empty())
        dataset::LabelImportValues().resize(volume::CurrentVolume().groups.size(), 0);
}

BrowserStep FileBrowserActions::ClickFolder(int index) {
    model_.OpenFolder(index);
    return BrowserStep::Refresh;
}

BrowserStep FileBrowserActions::ClickPathButton(int k) {
    // In the server view the path buttons do nothing; k 0 is the root button.
    if (model_.serverView()) return BrowserStep::Stay;
    if (k == 0) model_.GoRoot();
    else model_.GoComponent(k);
    return BrowserStep::Refresh;
}

BrowserStep FileBrowserActions::ClickFile(int index) {
    if (index < 0 || index >= int(model_.files().size())) return BrowserStep::Stay;
    const std::string name = model_.files()[size_t(index)];
    const std::string path = model_.PathInCurrent(name);
    switch (model_.purpose()) {
    case BrowserPurpose::LoadSession: {
        // Declining the unsaved-changes question cancels before the file is read.
        if (!ConfirmDiscardUnsaved(owner_)) return BrowserStep::Stay;
        const session::SessionResult r = session::LoadSession(path);
        if (!r.ok) {
            // A file of another kind gets the plain box; damaged or unreadable ones the error icon.
            platform::ShowMessage(owner_, r.message, "Error",
                                  r.message == "Invalid .kiv file" ? MessageIcon::None : MessageIcon::Error);
            return BrowserStep::Stay;
        }
        ShowViewer();
        return BrowserStep::Close;
    }
    case BrowserPurpose::SaveSession:
        // The listed file exists already, so saving over it asks first; the name box closes
        // whatever the outcome.
        if (!platform::AskYesNo(owner_, "Overwrite " + name + "?", "Confirm")) return BrowserStep::Stay;
        SaveAs(path);
        editor_.open = false;
        return BrowserStep::Refresh;
    case BrowserPurpose::ManageSessions:
        model_.Select(index);
        return BrowserStep::Refresh;
    case BrowserPurpose::AiModel:
    case BrowserPurpose::RoutineModel:
        // A missing hook counts as a failed load.
        if (!BrowserHooks().loadModel || !BrowserHooks().loadModel(path, model_.purpose())) {
            platform::ShowMessage(owner_, "Failed to load ONNX model.", "Error", MessageIcon::Error);
            return BrowserStep::Stay;
        }
        return BrowserStep::Close;
    case BrowserPurpose::DicomFolder:
    case BrowserPurpose::ImageFolder:
    case BrowserPurpose::LabelFolder: break;  // no files are listed
    }
    return BrowserStep::Stay;
}

void FileBrowserActions::Inspect(std::function<void()> closeBrowser) {
    if (!BrowserHooks().inspectDicomFolder || !ConfirmDiscardUnsaved(owner_)) return;
    // The user may close the browser while the series window is open: the completion keeps no
    // reference to this object.
    BrowserHooks().inspectDicomFolder(model_.currentFolder(), [closeBrowser = std::move(closeBrowser)] {
        // closeBrowser may be empty; the viewer is shown either way.
        if (closeBrowser) closeBrowser();
        ShowViewer();
    });
}

BrowserStep FileBrowserActions::OpenSaveEditor() {
    // Opens the box for a new save name, not a rename, with nothing filled in.
    editor_ = {true, false, false, "", ""};
    return BrowserStep::Refresh;
}

BrowserStep FileBrowserActions::LoadImageFolder(const std::string& widthText, const std::string& heightText,
                                                const std::string& depthText) {
    if (!ConfirmDiscardUnsaved(owner_)) return BrowserStep::Stay;
    // The browser closes only when the folder has loaded.
    if (!dataset::LoadImageFolder(model_.currentFolder(), BoxNumber(widthText), BoxNumber(heightText),
                                  BoxNumber(depthText), owner_))
        return BrowserStep::Stay;
    ShowViewer();
    return BrowserStep::Close;
}

BrowserStep FileBrowserActions::LoadLabelFolder() {
    const auto mode = volume::ApplyMode(volume::Viewer().applyMode);
    // The browser stays open after a label import; the viewer is repainted only if the import
    // succeeded.
    if (dataset::LoadLabelFolder(model_.currentFolder(), mode, owner_)) volume::RepaintViewer();
    return BrowserStep::Stay;
}

int32_t FileBrowserActions::LabelValue(int group) const {
    const auto& values = dataset::LabelImportValues();
    // Groups without a stored value read as 0.
    return group >= 0 && group < int(values.size()) ? values[size_t(group)] : 0;
}

void FileBrowserActions::SetLabelValueText(int group, const std::string& text) {
    auto& values = dataset::LabelImportValues();
    if (group < 0 || group >= int(values.size())) return;
    // The box always decides: a cleared or mistyped box must not leave an older value active.
    values[size_t(group)] = std::max(0, BoxNumber(text));
}

void FileBrowserActions::SaveAs(const std::string& path) {
    const session::SessionResult r = session::SaveSession(path);
    if (r.ok) platform::ShowMessage(owner_, "Saved to " + path, "Info", MessageIcon::Information);
    else platform::ShowMessage(owner_, r.message, "Error", MessageIcon::Error);
    // The local listing is read again so a new file appears; a server list is left as it is.
    if (!model_.serverView()) model_.ListLocal();
}

BrowserStep FileBrowserActions::ConfirmEditor(const std::string& text) {
    if (!editor_.open) return BrowserStep::Stay;
    // The box means either a new save name, or the new name of the selected file on the server or
    // locally.
    if (!editor_.renaming) {
        if (text.empty()) {
            platform::ShowMessage(owner_, "Enter a filename!", "Warning", MessageIcon::Warning);
            return BrowserStep::Stay;
        }
        // SaveFileName builds the name from the typed text, within the current folder.
        SaveAs(model_.PathInCurrent(SaveFileName(text)));
        editor_.open = false;
        return BrowserStep::Refresh;
    }
    if (text.empty()) {
        platform::ShowMessage(owner_, "Enter a new name!", "Warning", MessageIcon::Warning);
        return BrowserStep::Stay;
    }
    const std::string newName = RenamedFileName(text);
    if (editor_.onServer) {
        std::string message;
        const bool ok = server::Client().RenameFile(editor_.source, newName, message);
        // A server message is shown as it is; only without one does the generic text appear.
        platform::ShowMessage(owner_, !message.empty() ? message : ok ? "Rename succeeded." : "Rename failed.",
                              "Server Rename", ok ? MessageIcon::Information : MessageIcon::Error);
    } else {
        RenameLocal(newName);
    }
    editor_.open = false;
    return BrowserStep::Refresh;
}

void FileBrowserActions::RenameLocal(const std::string& newName) {
    const fs::path base = model_.BaseFolder();
    // Both names are resolved in the base folder; an existing file of the new name makes the
    // rename fail rather than be replaced.
    const bool ok = RenameWithoutReplacing((base / editor_.source).string(), (base / newName).string());
    platform::ShowMessage(owner_, ok ? "Local rename succeeded." : "Local rename failed.", "Local Rename",
                          ok ? MessageIcon::Information : MessageIcon::Error);
    if (ok) {
        model_.ListLocal();
        // The selection is cleared because the selected name is no longer listed.
        model_.Select(-1);
    }
}

BrowserStep FileBrowserActions::CancelEditor() {
    editor_.open = false;
    return BrowserStep::Refresh;
}

void FileBrowserActions::LoadServerList() {
    std::vector<std::string> names;
    std::string message;
    if (!server::Client().ListFiles(".", names, message)) {
        platform::ShowMessage(owner_, message, "Server file list error", MessageIcon::Error);
        // A failed listing falls back to the local view, so no unread server list is shown.
        model_.ShowLocalView();
    } else {
        model_.ShowServerView(names);
    }
}

BrowserStep FileBrowserActions::ToggleServerView() {
    if (model_.serverView()) model_.ShowLocalView();
    else LoadServerList();
    // The title follows the view actually shown, so a failed server listing keeps the local title.
    title_ = model_.serverView() ? "Select a server file to manage" : "Select a local file to manage";
    return BrowserStep::Refresh;
}

std::string FileBrowserActions::SelectionOrReport() {
    const std::string name = model_.SelectedName();
    // Callers treat an empty name as nothing selected; the message has been shown already.
    if (name.empty())
        platform::ShowMessage(owner_, model_.serverView() ? "No server file selected." : "No local file selected.",
                              "Info", MessageIcon::Information);
    return name;
}

BrowserStep FileBrowserActions::EraseSelected() {
    const std::string name = SelectionOrReport();
    if (name.empty()) return BrowserStep::Stay;
    const bool server = model_.serverView();
    if (!platform::AskYesNo(owner_, (server ? "Delete server file: " : "Delete local file: ") + name + " ?",
                            "Confirm delete"))
        return BrowserStep::Stay;
    if (server) {
        std::string message;
        const bool ok = server::Client().EraseFile(name, message);
        platform::ShowMessage(owner_, !message.empty() ? message : ok ? "Delete succeeded." : "Delete failed.",
                              "Server Erase", ok ? MessageIcon::Information : MessageIcon::Error);
        if (ok) LoadServerList();
    } else {
        std::error_code ec;
        // remove returns false when no file was there, which counts as a failure too.
        const bool ok = fs::remove(fs::path(model_.BaseFolder()) / name, ec) && !ec;
        platform::ShowMessage(owner_, ok ? "Local file deleted." : "Local file delete failed.", "Local Erase",
                              ok ? MessageIcon::Information : MessageIcon::Error);
        if (ok) model_.ShowLocalView();
    }
    return BrowserStep::Refresh;
}

BrowserStep FileBrowserActions::StartRename() {
    const std::string name = SelectionOrReport();
    if (name.empty()) return BrowserStep::Stay;
    // The box starts with the name without its extension; the full old name is kept as the source.
    editor_ = {true, true, model_.serverView(), name, NameWithoutExtension(name)};
    return BrowserStep::Refresh;
}

void FileBrowserActions::TransferSelected() {
    const std::string name = SelectionOrReport();
    if (name.empty()) return;
    // One result is shared by job and completion; the completion captures owner_ by value, not
    // this, so the browser may be gone when it runs.
    auto result = std::make_shared<TransferResult>();
    if (!model_.serverView()) {
        const std::string local = (fs::path(model_.BaseFolder()) / name).string();
        runJob_("Uploading...",
                [local, result](platform::ProgressSink& sink) {
                    sink.SetStatus("Starting upload...");
                    result->ok = server::Client().UploadFile(local, "", TransferReports(sink), result->message);
                },
                [owner = owner_, result](const JobOutcome& outcome) {
                    // An exception in the job replaces whatever result was set, and its text
                    // becomes the message.
                    if (outcome.failed) *result = {false, outcome.error};
                    const std::string& m = result->message;
                    platform::ShowMessage(owner, !m.empty() ? m : result->ok ? "Upload completed" : "Upload failed",
                                          "Upload", result->ok ? MessageIcon::Information : MessageIcon::Error);
                });
        return;
    }
    // The name comes from the server: it becomes a local path only as a plain file name in the
    // base folder, so a hostile list cannot make the download write anywhere else.
    std::string local, refusal;
    if (!server::LocalPathForListedName(model_.BaseFolder(), name, local, refusal)) {
        platform::ShowMessage(owner_, refusal, "Download", MessageIcon::Error);
        return;
    }
    runJob_("Downloading...",
            [name, local, result](platform::ProgressSink& sink) {
                sink.SetStatus("Starting download...");
                result->ok = server::Client().DownloadFile(name, local, TransferReports(sink), result->message);
            },
            [owner = owner_, local, result](const JobOutcome& outcome) {
                if (outcome.failed) *result = {false, outcome.error};
                const std::string& m = result->message;
                // A server message is shown with the local path after it; without one, only the
                // path.
                if (result->ok)
                    platform::ShowMessage(owner, m.empty() ? "Downloaded to:\n" + local : m + "\n\nSaved as:\n" + local,
                                          "Download", MessageIcon::Information);
                else
                    platform::ShowMessage(owner, m.empty() ? "Download failed" : m, "Download", MessageIcon::Error);
            });
}

}  // namespace shell
