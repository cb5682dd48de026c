#pragma once
// PNG slice folders as the image and label imports read them.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Writes depth 8-bit grey slices of width x height into `folder` (created when missing), named
// like the exports name them; `pixels` holds them row-major, slice after slice.
void WritePngFolder(const std::string& folder, unsigned width, unsigned height, unsigned depth,
                    const std::vector<uint8_t>& pixels);

}  // namespace testing_support
