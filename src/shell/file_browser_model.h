#pragma once
// What the file browser shows, without any window: the purpose, the current folder and its
// listing, the server view, selections, and the grid and path-bar layout.

#include <cstdint>
#include <string>
#include <vector>

namespace shell {

enum class BrowserPurpose : int32_t {
    DicomFolder = 0, LoadSession = 1, SaveSession = 2, ManageSessions = 3,
    AiModel = 4, RoutineModel = 5, ImageFolder = 6, LabelFolder = 7,
};

const char* BrowserTitle(BrowserPurpose purpose);
// Empty for purposes without an action button (LoadSession and ManageSessions).
const char* ActionButtonLabel(BrowserPurpose purpose);
// Index into the settings' default folders for the purpose.
int DefaultFolderIndex(BrowserPurpose purpose);
// The folder a browser starts in: the resolved default folder when it is an existing directory,
// else the executable's folder.
std::string StartFolder(const std::string& resolvedDefault);

struct GridRect {
    int32_t x, y, width, height;
    bool operator==(const GridRect&) const = default;
};

struct GridEntry {
    std::string name;
    bool isFolder;
    GridRect rect;
};

struct PathButton {
    std::string label;
    GridRect rect;
};

struct PathBarLayout {
    std::vector<PathButton> buttons;  // "Root" first, then one per folder component
    int32_t height = 40;
};

class FileBrowserModel {
public:
    FileBrowserModel(BrowserPurpose purpose, std::string startFolder);

    BrowserPurpose purpose() const { return purpose_; }
    const std::string& currentFolder() const { return currentFolder_; }
    const std::vector<std::string>& folders() const { return folders_; }
    const std::vector<std::string>& files() const { return files_; }  // model or session files
    bool serverView() const { return serverView_; }
    int32_t selection() const { return serverView_ ? serverSelection_ : localSelection_; }
    int32_t scrollOffset() const { return scrollOffset_; }

    // Lists the current folder (unreadable folders list as empty).
    void ListLocal();
    // "Root": the file-system root.
    void GoRoot();
    // Path-bar component k (1-based; the components after "Root").
    void GoComponent(int k);
    // A folder entry; a path that is not an existing directory changes nothing.
    void OpenFolder(int index);
    // The folder components shown after "Root".
    std::vector<std::string> PathComponents() const;

    void Select(int32_t index);
    // The selected file of the current view, or empty.
    std::string SelectedName() const;
    // Switches between the local and the server view; the server names come from the caller.
    void ShowLocalView();
    void ShowServerView(const std::vector<std::string>& serverNames);

    // The folder local file operations use: the current folder when it is an existing directory,
    // else the executable's folder.
    std::string BaseFolder() const;
    std::string PathInCurrent(const std::string& name) const;

    std::vector<GridEntry> LayoutGrid(int32_t areaWidth) const;
    // Total height of the grid content (the scroll range).
    int32_t GridContentHeight() const;
    void ScrollTo(int32_t offset, int32_t areaHeight);
    PathBarLayout LayoutPathBar(int32_t barWidth, int32_t clientHeight) const;

private:
    bool ListsFile(const std::string& name) const;
    BrowserPurpose purpose_;
    std::string currentFolder_;
    std::vector<std::string> folders_, files_;
    bool serverView_ = false;
    int32_t localSelection_ = -1, serverSelection_ = -1;
    int32_t scrollOffset_ = 0;
};

// Lower-cased extension of the last path component, with its dot (".kiv"), or empty.
std::string LowerExtension(const std::string& name);
// The save editor's file name: the text with ".kiv" always appended.
std::string SaveFileName(const std::string& typed);
// The rename editor's new name: ".kiv" appended unless the text already contains it.
std::string RenamedFileName(const std::string& typed);
// The rename editor's starting text: the name without its extension.
std::string NameWithoutExtension(const std::string& name);
// "50%  (0 / 1 KB)": the transfer progress line.
std::string TransferProgressText(uint64_t done, uint64_t total);
int TransferPercent(uint64_t done, uint64_t total);

}  // namespace shell
