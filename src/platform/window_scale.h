#pragma once
// Layout scale of windows designed for a fixed client size and resized keeping its aspect.

namespace platform {

// s = min(width / designWidth, height / designHeight), sizes below 1 counting as 1, clamped
// into [0.75, 2.0].
float LayoutScale(int clientWidth, int clientHeight, int designWidth, int designHeight);
// A logical length times s, rounded to an integer.
int Scaled(float scale, int logical);

struct FitSize {
    int width, height;
    bool operator==(const FitSize&) const = default;
};
// The client size a window kept at the design's aspect settles on: the widest
// (w, round(w * designHeight / designWidth)) that fits in width x height, w between
// minScale * designWidth and maxScale * designWidth. Fitting a fitted size gives it back, so
// repeated corrections never creep, and a size already at the aspect is kept.
FitSize AspectFit(int width, int height, int designWidth, int designHeight, float minScale, float maxScale);

}  // namespace platform
