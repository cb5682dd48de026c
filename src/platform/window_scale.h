#pragma once
// Layout scale of windows designed for a fixed client size and resized keeping its aspect.

namespace platform {

// s = min(width / designWidth, height / designHeight), sizes below 1 counting as 1, clamped
// into [0.75, 2.0].
float LayoutScale(int clientWidth, int clientHeight, int designWidth, int designHeight);
// A logical length times s, rounded to an integer.
int Scaled(float scale, int logical);

}  // namespace platform
