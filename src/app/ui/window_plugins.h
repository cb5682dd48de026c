#pragma once
// Connects the window packages that may not include each other: the file browser reaches the
// series window and the slice viewer through the hooks installed here.

namespace app {

void InstallWindowPlugins();

}  // namespace app
