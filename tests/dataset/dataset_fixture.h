#pragma once
// Fresh volume and dataset state per test, and small readers of what the exports wrote.

#include <cstdint>
#include <string>
#include <vector>

#include "common/state_fixture.h"
#include "volume/volume_types.h"

namespace dataset_testing {

class DatasetTest : public testing_support::StateFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    testing_support::TempDir dir;
    std::string images = dir / "Images";
    std::string labels = dir / "Labels";
};

// Installs a volume with the given voxels, display window, mask and groups (all visible).
void Install(int32_t width, int32_t height, int32_t depth, std::vector<float> voxels, int32_t minValue,
             int32_t maxValue, std::vector<uint8_t> mask = {}, const std::vector<std::string>& groups = {});

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Decodes an 8-bit grey PNG; fails the test when it is not one.
std::vector<uint8_t> ReadGreyPng(const std::string& path, unsigned& width, unsigned& height);
void WriteGreyPng(const std::string& path, const std::vector<uint8_t>& pixels, unsigned width, unsigned height);

}  // namespace dataset_testing
