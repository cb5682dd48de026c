/*
 * Holds one process-wide ToolPlugins and chains the tool windows' closing callbacks.
 */
#include "volume/viewer_plugins.h"

namespace volume {

ToolPlugins& Plugins() {
    static ToolPlugins plugins;
    return plugins;
}

void CloseOnToolChange(std::function<void()> close) {
    ToolPlugins& plugins = Plugins();
    // The new closure owns the earlier chain and runs it first.
    plugins.closeToolPopups = [previous = std::move(plugins.closeToolPopups), close = std::move(close)] {
        if (previous) previous();
        close();
    };
}

}  // namespace volume
