#include "routine/ui/routine_plugins.h"

#include <QApplication>

#include "ai/ai_model.h"
#include "routine/ui/image_step_dialog.h"
#include "routine/ui/routine_editor_window.h"
#include "shell/file_browser_actions.h"
#include "volume/viewer_plugins.h"

namespace routine::ui {

void InstallRoutinePlugins() {
    // The slice viewer is the active window when its "Auto" tool is chosen: the editor belongs to it.
    volume::Plugins().openRoutineEditor = [] { OpenRoutineEditor(QApplication::activeWindow()); };
    volume::CloseOnToolChange([] {
        if (RoutineEditorWindow* open = CurrentRoutineEditor()) open->close();
    });

    // The browser's routine-model purpose loads into the routine editor's description; the AI
    // dialog's purpose stays with whoever handled it before.
    auto& hooks = shell::BrowserHooks();
    hooks.loadModel = [previous = hooks.loadModel](const std::string& path, shell::BrowserPurpose purpose) {
        if (purpose != shell::BrowserPurpose::RoutineModel) return previous ? previous(path, purpose) : false;
        const bool loaded = ai::InitAiEnvironment() && ai::LoadAiModel(path, true);
        if (loaded && CurrentImageStepDialog()) CurrentImageStepDialog()->Refresh();
        return loaded;
    };
}

}  // namespace routine::ui
