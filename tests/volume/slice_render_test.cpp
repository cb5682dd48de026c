/*
 * Tests for slice rendering and view geometry. GreyValue maps a voxel through the window, contrast
 * and brightness. RenderSliceImage builds the RGB image of the current slice from the fixture's
 * volume and viewer, tinting voxels by their edit-mask groups and by the threshold preview, and
 * PixelColour gives the same rule one pixel at a time. Further tests pin the caption text, zoom
 * and pan limits, canvas-to-voxel mapping, brightness and contrast steps, UI scale, aspect
 * correction of the client size and when the brush outline is drawn.
 */
#include <gtest/gtest.h>

#include <random>

#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "volume/slice_render.h"
#include "volume/view_geometry.h"
#include "volume/volume_state.h"

using namespace volume;

namespace {

class SliceRenderTest : public testing_support::StateFixture {
protected:
    // Pixel renders the whole slice and reads one pixel from the row-major image, which uses three
    // bytes per pixel. The tick decides which group is shown where groups overlap.
    Rgb Pixel(int x, int y, uint64_t tick = 0) {
        std::vector<uint8_t> rgb;
        RenderSliceImage(CurrentVolume(), Viewer(), preview, tick, rgb);
        const size_t i = (size_t(y) * size_t(CurrentVolume().width) + size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // Every voxel 0 in a -1000..1000 window: grey 127.
    static void MidGrey() {
        CurrentVolume().minValue = -1000;
        CurrentVolume().maxValue = 1000;
        std::fill(CurrentVolume().voxels.begin(), CurrentVolume().voxels.end(), 0.0f);
    }
    ThresholdPreview preview;
};

TEST(GreyValueTest, WindowContrastAndBrightness) {
    struct Case {
        float v;
        int32_t lo, hi;
        float contrast, brightness;
        uint8_t grey;
    };
    // The rows agree with grey = clamp(((n - 0.5) * contrast + 0.5 + brightness) * 255) truncated,
    // where n is v's place in lo..hi. For example, v 0 with brightness 0.5 gives (0 + 0.5 + 0.5) *
    // 255 = 255, and NaN gives 0.
    const Case cases[] = {
        {0, -1000, 1000, 1, 0, 127},     // trunc of 127.5
        {1000, -1000, 1000, 1, 0, 255},
        {-2000, -1000, 1000, 1, 0, 0},
        {5000, -1000, 1000, 1, 0, 255},  // clamped
        {42, 7, 7, 1, 0, 0},             // zero range: n = 0
        {42, 7, 7, 0.2f, 0, 102},        // ((0 - 0.5) * 0.2 + 0.5) * 255 = 102
        {0, -1000, 1000, 1, 0.5f, 255},
        {0, -1000, 1000, 3, -0.5f, 0},
        {500, -1000, 1000, 2, 0, 255},   // ((0.75 - 0.5) * 2 + 0.5) * 255 = 255
        {std::numeric_limits<float>::quiet_NaN(), 0, 10, 1, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GreyValue(c.v, c.lo, c.hi, c.contrast, c.brightness), c.grey) << "v=" << c.v;
}

TEST_F(SliceRenderTest, OverlapCyclesThroughVisibleGroups) {
    testing_support::InstallVolume(2, 1, 1, {"red", "green", "blue"});
    MidGrey();
    // Voxel 0 is in groups 0 and 2 (red and blue), and voxel 1 is in group 1 (green).
    CurrentVolume().editMask = {0b101, 0b010};
    // The blend weights the colour by 0.7 and the grey by 0.3: 255 * 0.7 + 127 * 0.3 = 216.6 gives
    // 216, and 127 * 0.3 = 38.1 gives 38.
    const Rgb red = BlendOverGrey({255, 0, 0}, 127, 0.7), blue = BlendOverGrey({0, 0, 255}, 127, 0.7);
    EXPECT_EQ(red, (Rgb{216, 38, 38}));
    EXPECT_EQ(Pixel(0, 0, 0), red);
    // With the default interval the shown group switches between tick 1999 and 2000 and is back to
    // red at 4000, so the visible groups cycle in turn.
    EXPECT_EQ(Pixel(0, 0, 1999), red);
    EXPECT_EQ(Pixel(0, 0, 2000), blue);
    EXPECT_EQ(Pixel(0, 0, 4000), red);
    // With a 500 ms interval, tick 500 already shows the second group.
    Viewer().overlapIntervalMs = 500;
    EXPECT_EQ(Pixel(0, 0, 500), blue);

    CurrentVolume().groups[1].visible = false;
    EXPECT_EQ(Pixel(1, 0, 0), (Rgb{127, 127, 127})) << "a voxel only in a hidden group is grey";
    // Voxel 0 now has only blue visible, so no tick changes it.
    CurrentVolume().groups[0].visible = false;
    EXPECT_EQ(Pixel(0, 0, 0), blue) << "one visible group shows steadily";
    EXPECT_EQ(Pixel(0, 0, 2000), blue);
}

TEST_F(SliceRenderTest, ThresholdModeShowsSelectedGroupEvenWhenHidden) {
    testing_support::InstallVolume(2, 1, 1, {"a", "b"}, {1});
    MidGrey();
    // Only voxel 0 has a group, bit 1, and the test name says that group is hidden, so it renders
    // grey in the default mode.
    CurrentVolume().editMask = {0b10, 0b00};
    Viewer().selectedGroup = 2;
    EXPECT_EQ(Pixel(0, 0), (Rgb{127, 127, 127}));
    Viewer().toolMode = ToolMode::Threshold;
    // In Threshold mode, selectedGroup 2 colours the voxel with GroupPalette[1], even though the
    // group is hidden.
    EXPECT_EQ(Pixel(0, 0), BlendOverGrey(GroupPalette[1], 127, 0.7));
}

TEST_F(SliceRenderTest, PreviewTintsRangeInsideDisc) {
    testing_support::InstallVolume(20, 20, 1, {"a"});
    Viewer().toolMode = ToolMode::Threshold;
    // The disc includes its edge: (13, 10) is 3 voxels from the centre and tinted, while (14, 10)
    // is 4 away and stays grey.
    Viewer().brushRadius = 3;
    auto& t = preview;
    t.on = true;
    t.alpha = 0.5f;
    t.low = 0;
    t.high = 400;
    t.discX = t.discY = -1;  // slice centre (10, 10)
    // An untinted pixel is pure grey, so equal channels mean no tint was applied.
    auto grey = [](Rgb c) { return c.r == c.g && c.g == c.b; };
    EXPECT_FALSE(grey(Pixel(10, 10)));
    EXPECT_FALSE(grey(Pixel(13, 10))) << "on the disc edge";
    EXPECT_TRUE(grey(Pixel(14, 10))) << "outside the disc";
    t.high = 205;  // voxel (5, 10) holds 205, (6, 10) holds 206
    EXPECT_TRUE(grey(Pixel(5, 10))) << "in range but outside the disc";
    // With disc off, the range test applies across the whole slice.
    t.disc = false;
    EXPECT_FALSE(grey(Pixel(5, 10))) << "full volume: no disc";
    EXPECT_TRUE(grey(Pixel(6, 10))) << "above the range";
    // The preview tint is GroupPalette[0] blended at the preview alpha over the voxel's own grey.
    EXPECT_EQ(Pixel(5, 10), BlendOverGrey(GroupPalette[0], GreyValue(205, 0, 400, 1, 0), 0.5));
    t.on = false;
    EXPECT_TRUE(grey(Pixel(5, 10)));
}

TEST_F(SliceRenderTest, ImageMatchesPerPixelRuleOnRandomData) {
    const int w = 37, h = 23;
    testing_support::InstallVolume(w, h, 3, {"a", "b", "c", "d"}, {2});
    std::mt19937 rng(3);
    for (auto& m : CurrentVolume().editMask) m = uint8_t(rng() % 16);
    // Voxel values fall in -1000..1999, on both sides of the -500..1500 window, so clamping at
    // both ends is exercised.
    for (auto& v : CurrentVolume().voxels) v = float(int(rng() % 3000) - 1000);
    CurrentVolume().minValue = -500;
    CurrentVolume().maxValue = 1500;
    Viewer().currentSlice = 1;
    Viewer().contrast = 1.3f;
    Viewer().brightness = -0.1f;
    auto& t = preview;
    t.on = true;
    t.alpha = 0.35f;
    t.low = 0;
    t.high = 900;
    t.discX = 5;
    t.discY = 7;
    // Every pairing of the two modes with no selection and two selected groups must give an image
    // identical to PixelColour.
    for (ToolMode mode : {ToolMode::Visualize, ToolMode::Threshold}) {
        for (int selected : {0, 2, 3}) {
            Viewer().toolMode = mode;
            Viewer().selectedGroup = selected;
            std::vector<uint8_t> rgb;
            RenderSliceImage(CurrentVolume(), Viewer(), t, 5123, rgb);
            ASSERT_EQ(rgb.size(), size_t(w * h * 3));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The index adds w * h because currentSlice is 1 and slices are stored one
                    // after another.
                    const size_t i = size_t(w * h + y * w + x);
                    const Rgb expected = PixelColour(CurrentVolume(), Viewer(), t, x, y, CurrentVolume().voxels[i],
                                                     CurrentVolume().editMask[i], 5123);
                    const size_t o = size_t(y * w + x) * 3;
                    ASSERT_EQ((Rgb{rgb[o], rgb[o + 1], rgb[o + 2]}), expected) << x << "," << y;
                }
        }
    }
}

TEST(ViewerCaptionTest, NamesOrientationSliceAndDepth) {
    Volume vol;
    vol.depth = 120;
    vol.orientation = 1;
    // Orientation 1 is named Coronal, and the slice number is shown from 1, so slice 0 of 120
    // reads "1 / 120".
    EXPECT_EQ(ViewerCaption(vol, 0), "Coronal View - Slice 1 / 120");
    vol.orientation = 7;
    // An orientation with no name leaves the name empty, but the rest of the caption is kept.
    EXPECT_EQ(ViewerCaption(vol, 119), " View - Slice 120 / 120");
}

TEST(ViewGeometryTest, ZoomAndPanLimits) {
    ViewerState vs;
    ResetViewForOpening(vs, 256, 512);
    // Opening a 256 x 512 image sets zoom 2 and UI scale 1.2.
    EXPECT_FLOAT_EQ(vs.zoom, 2.0f);
    EXPECT_FLOAT_EQ(vs.uiScale, 1.2f);
    vs.panY = 10000;
    // Clamping works per axis: panY is capped at 512 here and the small panX falls back to 0.
    ClampPan(vs, 256, 512);
    EXPECT_EQ(vs.panY, 512);
    vs.panX = 5;
    ClampPan(vs, 256, 512);
    EXPECT_EQ(vs.panX, 0);

    // A negative wheel delta zooms out, but zoom 2 is already the floor for this image, so nothing
    // changes.
    ZoomAtPointer(vs, 256, 512, 100, 100, -120);
    EXPECT_FLOAT_EQ(vs.zoom, 2.0f) << "zooming out at the minimum changes nothing";
    // Repeated zoom-in steps stop at 4.0.
    for (int i = 0; i < 50; ++i) ZoomAtPointer(vs, 256, 512, 100, 100, 120);
    EXPECT_FLOAT_EQ(vs.zoom, 4.0f);

    ViewerState z;
    ResetViewForOpening(z, 512, 512);
    // One step multiplies zoom by 1.1 and moves the pan so the pointed pixel stays put: 1.1 * 256
    // - 256 = 25.6 truncates to 25.
    ZoomAtPointer(z, 512, 512, 256, 256, 120);  // zoom 1.1 about the centre
    EXPECT_FLOAT_EQ(z.zoom, 1.1f);
    EXPECT_EQ(z.panX, int32_t(1.1f * 256.0f - 256.0f));
    // Dragging the pointer from 10 to 0 adds 10 to the pan.
    PanByDrag(z, 512, 512, 10, 10, 0, 0);
    EXPECT_EQ(z.panX, int32_t(1.1f * 256.0f - 256.0f) + 10);
    // A 500-pixel drag the other way would go below zero, so the pan is clamped to 0.
    PanByDrag(z, 512, 512, 0, 0, 500, 500);
    EXPECT_EQ(z.panX, 0);
}

TEST(ViewGeometryTest, VoxelUnderCanvasPoint) {
    ViewerState vs;
    ResetViewForOpening(vs, 256, 300);  // zoom 2
    // At zoom 2, canvas (3, 5) divides to voxel (1, 2), and canvas x 512 is the first column past
    // 256 * 2.
    EXPECT_EQ(VoxelAtCanvas(vs, 256, 300, 3, 5), (VoxelPoint{1, 2}));
    EXPECT_FALSE(VoxelAtCanvas(vs, 256, 300, 512, 5)) << "right of the view";
    vs.panY = 100;
    // Pan is added before dividing: (499 + 100) / 2 = 299, the last row.
    EXPECT_EQ(VoxelAtCanvas(vs, 256, 300, 0, 499), (VoxelPoint{0, 299}));
    ViewerState small;
    ResetViewForOpening(small, 1024, 100);  // zoom 5.12 wide image
    small.zoom = 4.0f;
    // At zoom 4 the 100-voxel image spans 400 canvas pixels, so x 450 misses it.
    EXPECT_FALSE(VoxelAtCanvas(small, 100, 100, 450, 0)) << "beyond the scaled image";
}

TEST(ViewGeometryTest, BrightnessContrastAndUiScale) {
    ViewerState vs;
    // Each unit of the first argument adds 0.01 contrast, and each unit of the second adds 0.005
    // brightness.
    AdjustBrightnessContrast(vs, 10, -20);
    EXPECT_FLOAT_EQ(vs.contrast, 1.1f);
    EXPECT_FLOAT_EQ(vs.brightness, -0.1f);
    // Large steps clamp to contrast 3 and brightness 0.5.
    AdjustBrightnessContrast(vs, 1000, 1000);
    EXPECT_FLOAT_EQ(vs.contrast, 3.0f);
    EXPECT_FLOAT_EQ(vs.brightness, 0.5f);
    ResetBrightnessContrast(vs);
    EXPECT_FLOAT_EQ(vs.contrast, 1.0f);
    EXPECT_FLOAT_EQ(vs.brightness, 0.0f);

    // These values fit scale = min(width / 762, height / 552) clamped to 0.5..2. For 914 x 662 the
    // height ratio is the smaller one.
    EXPECT_FLOAT_EQ(UiScaleForClient(914, 662), 662.0f / 552.0f);
    EXPECT_FLOAT_EQ(UiScaleForClient(100, 100), 0.5f);
    EXPECT_FLOAT_EQ(UiScaleForClient(5000, 5000), 2.0f);
    // For 1524 x 600 the height limits the scale to 600 / 552, and the width is cut to 762 times
    // that.
    EXPECT_EQ(AspectCorrectedClient(1524, 600), (ClientSize{int32_t(762 * (600.0f / 552)), int32_t(552 * (600.0f / 552))}));
    EXPECT_EQ(AspectCorrectedClient(4000, 4000), (ClientSize{1524, 1104}));
}

TEST(ViewGeometryTest, AspectCorrectionIsAFixedPointThatKeepsAspectSizes) {
    struct Case {
        ClientSize proposed, settled;
    };
    const Case cases[] = {
        {{914, 662}, {914, 662}},     // the opening size stays
        {{1000, 720}, {994, 720}},    // a user's size loses only what the aspect needs
        {{994, 720}, {994, 720}},
        {{762, 552}, {762, 552}},
        {{2000, 600}, {828, 600}},
        {{100, 100}, {381, 276}},     // never below UI scale 0.5
        {{5000, 5000}, {1524, 1104}}, // never above 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(AspectCorrectedClient(c.proposed.width, c.proposed.height), c.settled) << c.proposed.width << "x" << c.proposed.height;
    for (int32_t w = 300; w <= 1700; w += 7)
        for (int32_t h = 200; h <= 1200; h += 11) {
            const ClientSize once = AspectCorrectedClient(w, h);
            // Correcting an already corrected size must not change it.
            ASSERT_EQ(AspectCorrectedClient(once.width, once.height), once) << w << "x" << h;
            // From the minimum 381 x 276 (scale 0.5) upward, correction only shrinks a size.
            if (w >= 381 && h >= 276) ASSERT_TRUE(once.width <= w && once.height <= h) << w << "x" << h;
        }
}

TEST(ViewGeometryTest, BrushOutlineRules) {
    ViewerState vs;
    vs.pointerX = vs.pointerY = 100;
    vs.selectedGroup = 1;
    vs.zoom = 2.5f;
    vs.brushRadius = 5;
    // The outline radius is the brush radius times zoom, truncated: 5 * 2.5 = 12.5 gives 12.
    EXPECT_EQ(BrushOutlineRadius(vs), 12);
    struct Case {
        ToolMode tool;
        bool thresholdSlice, modifySlice, shown;
    };
    // Draw and Erase always show the outline, Threshold and Modify show it only on their slice,
    // and Visualize and Island never do.
    const Case cases[] = {
        {ToolMode::Draw, false, false, true},      {ToolMode::Erase, false, false, true},
        {ToolMode::Threshold, true, false, true},  {ToolMode::Threshold, false, false, false},
        {ToolMode::Modify, false, true, true},     {ToolMode::Visualize, true, true, false},
        {ToolMode::Island, true, true, false},
    };
    for (const Case& c : cases) {
        vs.toolMode = c.tool;
        EXPECT_EQ(BrushOutlineShown(vs, 1, c.thresholdSlice, c.modifySlice), c.shown) << int(c.tool);
    }
    vs.toolMode = ToolMode::Draw;
    // A zero group argument hides the outline even for Draw.
    EXPECT_FALSE(BrushOutlineShown(vs, 0, false, false)) << "no usable group";
    vs.pointerX = 512;
    // With pointerX 512 the outline is hidden because the pointer is on the panel.
    EXPECT_FALSE(BrushOutlineShown(vs, 1, false, false)) << "pointer on the panel";
}

}  // namespace
