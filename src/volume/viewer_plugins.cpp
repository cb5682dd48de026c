#include "volume/viewer_plugins.h"

namespace volume {

ToolPlugins& Plugins() {
    static ToolPlugins plugins;
    return plugins;
}

}  // namespace volume
