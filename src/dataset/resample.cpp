/*
 * For each axis, builds a table of two neighbouring source indices and a blend fraction per target
 * index, then combines the three tables into trilinear interpolation. The tables are built once,
 * so the inner loop only reads and blends eight voxels, writing x fastest like the source.
 */
#include "dataset/resample.h"

#include <algorithm>
#include <cmath>

namespace dataset {
namespace {

struct AxisSample {
    int32_t lower, upper;  // neighbours, upper clamped to S-1
    float fraction;
};

// Example: S=5, T=3 gives positions 0, 2, 4; the last has lower 4, upper min(5,4)=4, fraction 0.
// With T=1 and S=4, the position is 1.5: lower 1, upper 2, fraction 0.5. A negative T gives an
// empty table.
std::vector<AxisSample> CornerAlignedAxis(int32_t sourceSize, int32_t targetSize) {
    std::vector<AxisSample> axis(size_t(std::max(targetSize, 0)));
    for (int32_t k = 0; k < targetSize; ++k) {
        const float position = targetSize < 2 ? float(sourceSize - 1) * 0.5f
                                               : float(k) * float(sourceSize - 1) / float(targetSize - 1);
        // Clamping keeps both neighbours inside 0..S-1.
        const int32_t lower = std::clamp(int32_t(std::floor(position)), 0, sourceSize - 1);
        axis[k] = {lower, std::min(lower + 1, sourceSize - 1), position - float(lower)};
    }
    return axis;
}

}  // namespace

std::vector<float> ResampleTrilinear(const std::vector<float>& source, int32_t width, int32_t height, int32_t depth,
                                     int32_t targetWidth, int32_t targetHeight, int32_t targetDepth) {
    const auto ax = CornerAlignedAxis(width, targetWidth);
    const auto ay = CornerAlignedAxis(height, targetHeight);
    const auto az = CornerAlignedAxis(depth, targetDepth);
    const size_t slice = size_t(width) * size_t(height);
    std::vector<float> out(size_t(targetWidth) * size_t(targetHeight) * size_t(targetDepth));
    size_t o = 0;
    for (const AxisSample& z : az) {
        // s0 and s1 are the two z-planes blended for this output slice.
        const float* s0 = source.data() + size_t(z.lower) * slice;
        const float* s1 = source.data() + size_t(z.upper) * slice;
        for (const AxisSample& y : ay) {
            const size_t r0 = size_t(y.lower) * size_t(width), r1 = size_t(y.upper) * size_t(width);
            for (const AxisSample& x : ax) {
                // Blends along x in rows r0 and r1, then blends those two results along y.
                const auto bilinear = [&](const float* s) {
                    const float top = (1 - x.fraction) * s[r0 + x.lower] + x.fraction * s[r0 + x.upper];
                    const float bottom = (1 - x.fraction) * s[r1 + x.lower] + x.fraction * s[r1 + x.upper];
                    return (1 - y.fraction) * top + y.fraction * bottom;
                };
                out[o++] = (1 - z.fraction) * bilinear(s0) + z.fraction * bilinear(s1);
            }
        }
    }
    return out;
}

}  // namespace dataset
