#include "app/ui/window_plugins.h"

#include "dicom/ui/dicom_series_window.h"
#include "shell/file_browser_actions.h"
#include "viewer/ui/slice_viewer_window.h"

namespace app {

void InstallWindowPlugins() {
    auto& hooks = shell::BrowserHooks();
    hooks.inspectDicomFolder = [](const std::string& folder, std::function<void()> loaded) {
        dicom::InspectDicomFolder(folder, std::move(loaded));
    };
    hooks.showViewer = [] { viewer::ui::OpenViewer(); };
}

}  // namespace app
