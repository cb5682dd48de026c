#pragma once
// 8-bit greyscale PNG encoding and decoding through LodePNG.

#include <cstdint>
#include <string>
#include <vector>

namespace dataset {

// Encodes width x height grey bytes (rows top to bottom) as a colour type 0, bit depth 8 PNG.
// Returns false when the encoder refuses.
bool EncodeGreyPng(const uint8_t* pixels, unsigned width, unsigned height, std::vector<uint8_t>& png);

// Decodes any PNG that can be delivered as 8-bit grey; false (with the codec's reason) otherwise.
bool DecodeGreyPng(const std::vector<uint8_t>& png, std::vector<uint8_t>& pixels, unsigned& width,
                   unsigned& height, std::string& error);

}  // namespace dataset
