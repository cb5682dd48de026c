/*
 * Helpers for the dataset export tests: DatasetTest resets dataset state on top of StateFixture,
 * Install builds a volume straight from given voxels, window, mask and groups, and the file and
 * PNG helpers read and write what the exports produce or consume.
 */
#include "dataset_fixture.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <fstream>
#include <iterator>

#include "dataset/dataset_state.h"
#include "dataset/png_codec.h"
#include "volume/volume_state.h"

namespace dataset_testing {

void DatasetTest::SetUp() {
    StateFixture::SetUp();
    dataset::ResetDatasetState();
}

void DatasetTest::TearDown() {
    dataset::ResetDatasetState();
    StateFixture::TearDown();
}

void Install(int32_t width, int32_t height, int32_t depth, std::vector<float> voxels, int32_t minValue,
             int32_t maxValue, std::vector<uint8_t> mask, const std::vector<std::string>& groups) {
    volume::VolumeData data;
    data.width = width, data.height = height, data.depth = depth;
    data.minValue = minValue, data.maxValue = maxValue;
    data.voxels = std::move(voxels);
    data.mask = std::move(mask);
    // Group g gets g itself as its second field, and every group is visible.
    for (size_t g = 0; g < groups.size(); ++g) data.groups.push_back({groups[g], uint8_t(g), true});
    // An ASSERT in a void helper only returns from the helper, so the calling test goes on after a
    // refused volume unless it checks for a fatal failure.
    ASSERT_TRUE(volume::SetVolume(std::move(data)));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<uint8_t> ReadGreyPng(const std::string& path, unsigned& width, unsigned& height) {
    const std::string file = ReadFile(path);
    std::vector<uint8_t> pixels;
    lodepng::State state;
    // Requesting 8-bit grey output makes lodepng convert whatever the file stores; the info_png
    // checks then confirm the file itself was 8-bit grey, not merely converted.
    state.info_raw.colortype = LCT_GREY;
    state.info_raw.bitdepth = 8;
    const unsigned error = lodepng::decode(pixels, width, height, state,
                                           reinterpret_cast<const unsigned char*>(file.data()), file.size());
    EXPECT_EQ(error, 0u) << path;
    EXPECT_EQ(state.info_png.color.colortype, LCT_GREY) << path;
    EXPECT_EQ(state.info_png.color.bitdepth, 8u) << path;
    return pixels;
}

void WriteGreyPng(const std::string& path, const std::vector<uint8_t>& pixels, unsigned width, unsigned height) {
    std::vector<uint8_t> png;
    ASSERT_TRUE(dataset::EncodeGreyPng(pixels.data(), width, height, png));
    WriteFile(path, std::string(png.begin(), png.end()));
}

}  // namespace dataset_testing
