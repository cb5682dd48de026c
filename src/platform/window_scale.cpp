#include "platform/window_scale.h"

#include <algorithm>
#include <cmath>

namespace platform {

float LayoutScale(int clientWidth, int clientHeight, int designWidth, int designHeight) {
    const float s = std::min(float(std::max(clientWidth, 1)) / float(designWidth),
                             float(std::max(clientHeight, 1)) / float(designHeight));
    return std::clamp(s, 0.75f, 2.0f);
}

int Scaled(float scale, int logical) { return int(std::lround(double(scale) * logical)); }

}  // namespace platform
