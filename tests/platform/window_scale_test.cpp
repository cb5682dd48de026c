/*
 * Checks that AspectFit, across a grid of window sizes and three design sizes, is idempotent,
 * stays within one pixel of the design's aspect, and fits inside the requested size whenever that
 * size is above the minimum scale. Fixed cases then pin exact results for clamping and rounding.
 */
#include <gtest/gtest.h>

#include "platform/window_scale.h"

namespace {

TEST(AspectFitTest, FittedSizesFitAgainToThemselvesAndKeepTheAspect) {
    struct Design {
        int width, height;
        float minScale, maxScale;
    };
    const Design designs[] = {{560, 460, 0.75f, 2.0f}, {1080, 720, 0.75f, 2.0f}, {762, 552, 0.5f, 2.0f}};
    for (const Design& d : designs)
        for (int w = 200; w <= 2400; w += 7)
            for (int h = 150; h <= 1600; h += 13) {
                const platform::FitSize fit = platform::AspectFit(w, h, d.width, d.height, d.minScale, d.maxScale);
                // Fitting a fitted size again must return it unchanged. Otherwise each later
                // correction could move the window by a pixel.
                ASSERT_EQ(platform::AspectFit(fit.width, fit.height, d.width, d.height, d.minScale, d.maxScale), fit)
                    << d.width << "x" << d.height << " from " << w << "x" << h;
                // Within one pixel of the design's aspect.
                ASSERT_LE(std::abs(int64_t(fit.height) * d.width - int64_t(fit.width) * d.height), d.width)
                    << d.width << "x" << d.height << " from " << w << "x" << h;
                // Below 0.75 × 560 = 420 wide or 0.75 × 460 + 1 = 346 high, the fit is clamped up
                // to the minimum scale and may exceed the request. Only sizes above that must fit
                // inside it.
                if (w >= d.minScale * d.width && h >= d.minScale * d.height + 1)
                    ASSERT_TRUE(fit.width <= w && fit.height <= h) << w << "x" << h;
            }
    // A size that crept by a pixel on every correction before.
    EXPECT_EQ(platform::AspectFit(1095, 1395, 560, 460, 0.75f, 2.0f), (platform::FitSize{1095, 899}));
    // 100x100 is below the minimum, so the result is 0.75 × 560x460 = 420x345.
    EXPECT_EQ(platform::AspectFit(100, 100, 560, 460, 0.75f, 2.0f), (platform::FitSize{420, 345}));
    // 5000x5000 is capped at the maximum scale: 2.0 × 560x460 = 1120x920.
    EXPECT_EQ(platform::AspectFit(5000, 5000, 560, 460, 0.75f, 2.0f), (platform::FitSize{1120, 920}));
}

}  // namespace
