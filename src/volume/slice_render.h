#pragma once
// Builds the picture of the current slice: grey mapping of intensities with display window,
// brightness and contrast, the group colour overlay (cycling where groups overlap) and the
// threshold preview tint.

#include <cstdint>
#include <string>
#include <vector>

#include "volume/viewer_state.h"
#include "volume/volume_types.h"

namespace volume {

// What the threshold preview tints: voxels of the range [low, high], in disc scope only within
// brushRadius of the disc centre (negative: the slice centre). Drawn only with the threshold tool.
struct ThresholdPreview {
    bool on = false;
    float alpha = 0.0f;
    bool disc = true;
    int32_t discX = -1, discY = -1;
    int32_t low = 0, high = 0;
};

// Grey level 0..255 of voxel value v.
uint8_t GreyValue(float v, int32_t minValue, int32_t maxValue, float contrast, float brightness);

// Palette colour blended over grey: trunc(P * alpha + g * (1 - alpha)) per channel.
Rgb BlendOverGrey(Rgb palette, uint8_t grey, double alpha);

// Colour of one voxel of the displayed slice at slice position (x, y); tickMs is the clock
// reading of the repaint (drives the overlap cycling).
Rgb PixelColour(const Volume& vol, const ViewerState& vs, const ThresholdPreview& preview, int32_t x,
                int32_t y, float v, uint8_t m, uint64_t tickMs);

// Writes the width x height RGB image (3 bytes per pixel, rows top to bottom) of slice
// vs.currentSlice into rgb. Leaves rgb empty when no volume is loaded.
void RenderSliceImage(const Volume& vol, const ViewerState& vs, const ThresholdPreview& preview,
                      uint64_t tickMs, std::vector<uint8_t>& rgb);

// "Coronal View - Slice 1 / 120".
std::string ViewerCaption(const Volume& vol, int32_t currentSlice);

}  // namespace volume
