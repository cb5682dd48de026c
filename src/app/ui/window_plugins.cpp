/*
 * Fills the file browser's hooks with lambdas that open DICOM folders and the slice viewer, and
 * runs each package's installer in a fixed sequence at start-up.
 */
#include "app/ui/window_plugins.h"

#include "ai/ui/ai_dialog.h"
#include "dicom/ui/dicom_series_window.h"
#include "mesh/ui/mesh_plugins.h"
#include "routine/ui/routine_plugins.h"
#include "shell/file_browser_actions.h"
#include "tools/threshold.h"
#include "tools/ui/tool_popups.h"
#include "viewer/ui/slice_viewer_window.h"

namespace app {

void InstallWindowPlugins() {
    auto& hooks = shell::BrowserHooks();
    hooks.inspectDicomFolder = [](const std::string& folder, std::function<void()> loaded) {
        dicom::InspectDicomFolder(folder, std::move(loaded));
    };
    hooks.showViewer = [] { viewer::ui::OpenViewer(); };
}

void InstallAllPlugins() {
    tools::ui::InstallToolPopups();
    InstallWindowPlugins();
    mesh::ui::InstallMeshPlugins();
    // The AI dialog gets a function, not values: each call reads the threshold tool's current low
    // and high bounds.
    ai::ui::InstallAiDialog([] { return std::pair{tools::ThresholdTool().low, tools::ThresholdTool().high}; });
    routine::ui::InstallRoutinePlugins();
}

}  // namespace app
