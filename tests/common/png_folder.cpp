/*
 * Builds a PNG slice folder for import tests: each slice is cut from the row-major buffer, encoded
 * as 8-bit grey and written under the name SliceFileName gives its index.
 */
#include "common/png_folder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "dataset/png_codec.h"
#include "dataset/png_export.h"

namespace testing_support {

void WritePngFolder(const std::string& folder, unsigned width, unsigned height, unsigned depth,
                    const std::vector<uint8_t>& pixels) {
    // Checked first, so a wrong-sized buffer throws before any folder or file is made.
    if (pixels.size() != size_t(width) * height * depth) throw std::invalid_argument("pixel count");
    std::filesystem::create_directories(folder);
    for (unsigned z = 0; z < depth; ++z) {
        std::vector<uint8_t> png;
        if (!dataset::EncodeGreyPng(pixels.data() + size_t(z) * width * height, width, height, png))
            throw std::runtime_error("PNG encoding failed");
        std::ofstream(folder + "/" + dataset::SliceFileName(int32_t(z)), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
}

}  // namespace testing_support
