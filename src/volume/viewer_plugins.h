#pragma once
// Where the windows above the slice viewer plug in: the tool popups, the AI dialog, the routine
// editor and the mesh windows. Each window package installs its entries from a function of its
// own at start-up; the viewer reads them at each use. Empty functions are skipped.

#include <functional>

namespace volume {

struct ToolPlugins {
    std::function<void(int tool)> openToolPopup;  // threshold 3, island 4, region grow 5, modify 7
    // Called at every tool change and when the viewer closes. Each package with tool windows
    // (popups, AI dialog, routine editor) chains their closing on with CloseOnToolChange.
    std::function<void()> closeToolPopups;
    std::function<bool()> thresholdPopupOpen;
    // The tool state changed outside the popups (the viewer's +/- keys): they show it again.
    std::function<void()> refreshToolPopups;
    std::function<void()> openAiDialog;        // tool 6
    std::function<void()> openRoutineEditor;   // tool 8
    std::function<void()> openMeshNew;
    std::function<void()> openMeshEdit;
};

ToolPlugins& Plugins();

// Chains a tool window's closing onto closeToolPopups, after what is installed already.
void CloseOnToolChange(std::function<void()> close);

}  // namespace volume
