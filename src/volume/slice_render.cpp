/*
 * Turns one slice of the loaded volume into an RGB picture. GreyValue maps an intensity through
 * the display window, contrast and brightness, and BlendOverGrey mixes a palette colour over that
 * grey. CycleColours decides, for each mask byte, which visible group's colour shows at the
 * current tick. PixelColour works out one voxel directly, while RenderSliceImage precomputes a
 * table of grey-by-colour blends and a slot per mask byte, so that outside the threshold tool each
 * pixel costs one look-up. Both give the selected group's bit and the threshold preview priority
 * over the cycling colour only while the threshold tool is active.
 */
#include "volume/slice_render.h"

#include <algorithm>
#include <array>

namespace volume {
namespace {

// Weight of the palette colour in group overlays, with grey taking the rest: palette 255 over grey
// 100 gives trunc(178.5 + 30) = 208.
constexpr double GroupAlpha = 0.7;

// Whether the threshold preview tints voxel (x, y) with value v.
struct PreviewTest {
    bool active = false;
    bool disc = false;
    // r2 is the squared brush radius, held in 64 bits so the squared distance test in Qualifies
    // needs no square root and cannot overflow.
    int64_t cx = 0, cy = 0, r2 = 0;
    float low = 0, high = 0;

    PreviewTest(const Volume& vol, const ViewerState& vs, const ThresholdPreview& t) {
        active = t.on && vs.toolMode == ToolMode::Threshold;
        disc = t.disc;
        // A negative disc centre means the slice centre, so a 512-wide slice gives cx = 256.
        cx = t.discX < 0 ? vol.width / 2 : t.discX;
        cy = t.discY < 0 ? vol.height / 2 : t.discY;
        r2 = int64_t(vs.brushRadius) * vs.brushRadius;
        low = float(t.low);
        high = float(t.high);
    }
    // Outside the disc nothing qualifies; inside, the range is inclusive at both ends. A NaN value
    // fails both comparisons and is never tinted.
    bool Qualifies(int64_t x, int64_t y, float v) const {
        if (disc && (y - cy) * (y - cy) + (x - cx) * (x - cx) > r2) return false;
        return low <= v && v <= high;
    }
};

// For every mask byte, the palette index shown by the overlap cycling, or -1 for none: the
// visible groups set in the byte, one at a time, switching every overlapIntervalMs.
std::array<int16_t, 256> CycleColours(const Volume& vol, int32_t intervalMs, uint64_t tickMs) {
    std::array<int16_t, 256> colours;
    // Counts whole intervals elapsed, with a zero or negative interval treated as 1 ms. For
    // example, with 500 ms and tick 1700 the phase is 3, so a byte with visible groups 0 and 2 set
    // picks listed[3 % 2], which is group 2.
    const uint64_t phase = tickMs / uint64_t(std::max(intervalMs, 1));
    for (int m = 0; m < 256; ++m) {
        int listed[MaxMaskGroups];
        int count = 0;
        // Bit g of the byte stands for group g. Bits beyond the group count, and hidden groups,
        // are skipped.
        for (int g = 0; g < vol.GroupCount() && g < MaxMaskGroups; ++g)
            if ((m >> g) & 1 && vol.groups[g].visible) listed[count++] = g;
        // The colour index is masked to 0..7 to stay inside the eight palette colours. A byte with
        // no visible group set gives -1, meaning plain grey.
        colours[m] = count ? int16_t(vol.groups[listed[phase % uint64_t(count)]].colorIndex & 7) : -1;
    }
    return colours;
}

}  // namespace

uint8_t GreyValue(float v, int32_t minValue, int32_t maxValue, float contrast, float brightness) {
    const float range = float(maxValue) - float(minValue);
    // A window narrower than 1e-6 maps every value to 0 instead of dividing by almost nothing.
    const float n = range > 1e-6f ? (v - float(minValue)) / range : 0.0f;
    // Contrast stretches around mid-grey and brightness shifts. With window 0..1000 and contrast
    // 2, value 750 gives (0.25·2 + 0.5)·255 = 255, and value 250 gives 0.
    const float g = ((n - 0.5f) * contrast + 0.5f + brightness) * 255.0f;
    // Truncation toward zero then clamping equals clamping first; NaN lands on 0.
    return g > 0.0f ? (g < 255.0f ? uint8_t(g) : uint8_t(255)) : uint8_t(0);
}

Rgb BlendOverGrey(Rgb p, uint8_t grey, double alpha) {
    auto mix = [&](uint8_t c) { return uint8_t(int(c * alpha + grey * (1.0 - alpha))); };
    return {mix(p.r), mix(p.g), mix(p.b)};
}

// This is the per-voxel form of the rule RenderSliceImage applies in bulk. It rebuilds the whole
// 256-entry cycling table on each call.
Rgb PixelColour(const Volume& vol, const ViewerState& vs, const ThresholdPreview& threshold, int32_t x,
                int32_t y, float v, uint8_t m, uint64_t tickMs) {
    const uint8_t g = GreyValue(v, vol.minValue, vol.maxValue, vs.contrast, vs.brightness);
    // A negative k means no selected group is usable, which skips both threshold tints.
    const int32_t k = vs.UsableSelection(vol.GroupCount());
    if (k >= 0) {
        const Rgb p = GroupPalette[vol.groups[k].colorIndex & 7];
        if (vs.toolMode == ToolMode::Threshold && ((m >> k) & 1)) return BlendOverGrey(p, g, GroupAlpha);
        const PreviewTest preview(vol, vs, threshold);
        if (preview.active && preview.Qualifies(x, y, v)) return BlendOverGrey(p, g, threshold.alpha);
    }
    const int16_t cycle = CycleColours(vol, vs.overlapIntervalMs, tickMs)[m];
    return cycle >= 0 ? BlendOverGrey(GroupPalette[cycle], g, GroupAlpha) : Rgb{g, g, g};
}

void RenderSliceImage(const Volume& vol, const ViewerState& vs, const ThresholdPreview& threshold,
                      uint64_t tickMs, std::vector<uint8_t>& rgb) {
    if (!vol.IsLoaded()) {
        rgb.clear();
        return;
    }
    const int32_t w = vol.width, h = vol.height;
    const size_t sliceSize = vol.SliceSize();
    // An out-of-range currentSlice draws the nearest end slice.
    const size_t z = size_t(std::clamp(vs.currentSlice, 0, vol.depth - 1));
    const float* voxels = vol.voxels.data() + z * sliceSize;
    const uint8_t* mask = vol.editMask.data() + z * sliceSize;
    rgb.resize(sliceSize * 3);

    // Colour table per (slot, grey level): slot 0 is plain grey, slot 1 + c is palette colour c
    // over grey at 0.7. Each mask byte maps to the slot its overlap cycling shows right now.
    std::array<Rgb, 9 * 256> blend;
    for (int g = 0; g < 256; ++g) blend[size_t(g)] = {uint8_t(g), uint8_t(g), uint8_t(g)};
    for (int c = 0; c < 8; ++c)
        for (int g = 0; g < 256; ++g) blend[size_t(c + 1) * 256 + size_t(g)] = BlendOverGrey(GroupPalette[c], uint8_t(g), GroupAlpha);
    const std::array<int16_t, 256> cycle = CycleColours(vol, vs.overlapIntervalMs, tickMs);
    std::array<uint16_t, 256> slotBase;
    // Cycle value -1 maps to slot 0 and colour c maps to (c + 1)·256. For example, colour 3 gives
    // base 1024, so grey 100 reads entry 1124.
    for (int m = 0; m < 256; ++m) slotBase[size_t(m)] = uint16_t((cycle[size_t(m)] + 1) * 256);

    // The selected group's tints, used only while the threshold tool is active.
    const int32_t k = vs.UsableSelection(vol.GroupCount());
    const PreviewTest preview(vol, vs, threshold);
    const bool thresholdMode = k >= 0 && vs.toolMode == ToolMode::Threshold;
    const bool previewing = k >= 0 && preview.active;
    // With no selection kBit is 0, so the test m & kBit never picks the selected tint.
    const uint8_t kBit = k >= 0 ? uint8_t(1u << k) : 0;
    std::array<Rgb, 256> previewBlend{};
    const Rgb* selectedBlend = blend.data();
    if (k >= 0) {
        const int colour = vol.groups[k].colorIndex & 7;
        selectedBlend = &blend[size_t(colour + 1) * 256];
        // The preview tint uses the preview's own alpha rather than GroupAlpha, so it needs a
        // separate 256-entry table.
        for (int g = 0; g < 256; ++g) previewBlend[g] = BlendOverGrey(GroupPalette[colour], uint8_t(g), threshold.alpha);
    }

    std::vector<uint8_t> grey(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        const float* vrow = voxels + size_t(y) * size_t(w);
        const uint8_t* mrow = mask + size_t(y) * size_t(w);
        uint8_t* out = rgb.data() + size_t(y) * size_t(w) * 3;
        // Grey levels are computed once per row into a reused buffer and shared by both pixel
        // loops.
        for (int32_t x = 0; x < w; ++x) grey[x] = GreyValue(vrow[x], vol.minValue, vol.maxValue, vs.contrast, vs.brightness);
        if (!thresholdMode) {  // the common case: one table look-up per pixel
            for (int32_t x = 0; x < w; ++x) {
                const Rgb c = blend[slotBase[mrow[x]] + grey[x]];
                out[3 * x] = c.r;
                out[3 * x + 1] = c.g;
                out[3 * x + 2] = c.b;
            }
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t g = grey[x];
            const uint8_t m = mrow[x];
            Rgb c;
            // Same priority as PixelColour: the selected group's bit first, then the preview
            // range, then the cycling colour.
            if (m & kBit) c = selectedBlend[g];
            else if (previewing && preview.Qualifies(x, y, vrow[x])) c = previewBlend[g];
            else c = blend[slotBase[m] + g];
            out[3 * x] = c.r;
            out[3 * x + 1] = c.g;
            out[3 * x + 2] = c.b;
        }
    }
}

// The slice number is shown 1-based against the depth, so slice 0 of 120 reads "Slice 1 / 120".
std::string ViewerCaption(const Volume& vol, int32_t currentSlice) {
    return std::string(OrientationName(vol.orientation)) + " View - Slice " + std::to_string(currentSlice + 1) +
           " / " + std::to_string(vol.depth);
}

}  // namespace volume
