// Faults the fuzzers found that the corpus replay alone would not show again: the allocation cap
// there sees operator new only, and the PNG decoder allocates with malloc.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dataset/png_codec.h"

namespace {

std::vector<uint8_t> CorpusFile(const std::string& target, const std::string& name) {
    const char* source = std::getenv("QUORVEL_SOURCE");
    const auto path = std::filesystem::path(source ? source : QUORVEL_SOURCE_DIR) / "fuzz" / "corpus" / target / name;
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReaderRegressions, PngHeaderClaimingMoreThanItsDataIsRefusedBeforeDecoding) {
    const std::vector<uint8_t> png = CorpusFile("image_folder", "header_claims_5_by_553648134.png");
    ASSERT_FALSE(png.empty());
    std::vector<uint8_t> pixels;
    unsigned width = 0, height = 0;
    std::string error;
    EXPECT_FALSE(dataset::DecodeGreyPng(png, pixels, width, height, error));
    EXPECT_NE(error.find("more than the file's data can hold"), std::string::npos) << error;
    // A real slice of the same kind still decodes.
    EXPECT_TRUE(dataset::DecodeGreyPng(CorpusFile("image_folder", "ct_slice.png"), pixels, width, height, error)) << error;
    EXPECT_EQ(pixels.size(), size_t(width) * height);
}

}  // namespace
