#include "dataset/png_codec.h"

#include <lodepng.h>

#include <cstdint>
#include <string>

namespace dataset {

bool EncodeGreyPng(const uint8_t* pixels, unsigned width, unsigned height, std::vector<uint8_t>& png) {
    lodepng::State state;
    state.info_raw.colortype = LCT_GREY;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_GREY;
    state.info_png.color.bitdepth = 8;
    state.encoder.auto_convert = 0;  // the file must stay 8-bit grey whatever the content
    // Weighed on CT-like slices (bench_dataset_png): a filter chosen per row by the minimum-sum
    // rule keeps images about 6% smaller than no filter; a 2 KiB LZ77 window with greedy matching
    // encodes faster than LodePNG's lazy default at the same size, while larger windows cost
    // four times the time for no gain.
    state.encoder.filter_palette_zero = 0;
    state.encoder.filter_strategy = LFS_MINSUM;
    state.encoder.zlibsettings.windowsize = 2048;
    state.encoder.zlibsettings.lazymatching = 0;
    state.encoder.zlibsettings.nicematch = 64;
    png.clear();
    return lodepng::encode(png, pixels, width, height, state) == 0;
}

namespace {

// Deflate packs at most 258 bytes into 2 bits, about 1032 to 1: no file holds more image rows
// than that many times its size. The decoder allocates what the header claims before it
// inflates, so a header claiming more than the file can hold is refused first.
constexpr uint64_t MaxDeflateRatio = 1032;
constexpr uint64_t RowSlack = 64 * 1024;

bool HeaderFitsFile(const std::vector<uint8_t>& png, std::string& error) {
    lodepng::State state;
    unsigned w = 0, h = 0;
    if (lodepng_inspect(&w, &h, &state, png.data(), png.size()) != 0) return true;  // the decoder says why
    const uint64_t rowBytes = 1 + (uint64_t(w) * lodepng_get_bpp(&state.info_png.color) + 7) / 8;
    if (uint64_t(h) * rowBytes <= MaxDeflateRatio * png.size() + RowSlack) return true;
    error = "image header claims " + std::to_string(w) + " x " + std::to_string(h) +
            " pixels, more than the file's data can hold";
    return false;
}

}  // namespace

bool DecodeGreyPng(const std::vector<uint8_t>& png, std::vector<uint8_t>& pixels, unsigned& width,
                   unsigned& height, std::string& error) {
    pixels.clear();
    if (!HeaderFitsFile(png, error)) return false;
    const unsigned code = lodepng::decode(pixels, width, height, png, LCT_GREY, 8);
    if (code == 0) return true;
    error = lodepng_error_text(code);
    return false;
}

}  // namespace dataset
