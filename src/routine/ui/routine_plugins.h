#pragma once
// Plugs the routine editor into the slice viewer's "Auto" tool and the routine editor's model
// choice into the file browser. Called once at application start-up.

namespace routine::ui {

void InstallRoutinePlugins();

}  // namespace routine::ui
