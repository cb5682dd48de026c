#include "platform/window_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {

float LayoutScale(int clientWidth, int clientHeight, int designWidth, int designHeight) {
    const float s = std::min(float(std::max(clientWidth, 1)) / float(designWidth),
                             float(std::max(clientHeight, 1)) / float(designHeight));
    return std::clamp(s, 0.75f, 2.0f);
}

int Scaled(float scale, int logical) { return int(std::lround(double(scale) * logical)); }

FitSize AspectFit(int width, int height, int designWidth, int designHeight, float minScale, float maxScale) {
    // Integer arithmetic: a scale rounded through float lands a pixel short now and then, and a
    // window corrected again after each resize would shrink by that pixel every time.
    auto heightFor = [&](int w) {
        return int((int64_t(w) * 2 * designHeight + designWidth) / (int64_t(2) * designWidth));
    };
    const int smallest = std::max(1, int(std::ceil(double(minScale) * designWidth)));
    const int largest = std::max(smallest, int(std::floor(double(maxScale) * designWidth)));
    int w = std::clamp(width, smallest, largest);
    while (w > smallest && heightFor(w) > height) --w;
    return {w, heightFor(w)};
}

}  // namespace platform
