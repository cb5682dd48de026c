#pragma once
// Connects the window packages that may not include each other: the file browser reaches the
// series window and the slice viewer through the hooks installed here.

namespace app {

void InstallWindowPlugins();
// Every window package's plug-ins, this package's included: the application's start-up.
void InstallAllPlugins();

}  // namespace app
