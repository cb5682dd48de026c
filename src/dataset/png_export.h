#pragma once
// Export of the current volume and its mask as folders of 8-bit grey PNG slices (image and
// label, same file names), optionally with volume_info.txt in the image folder.

#include <cstdint>
#include <string>

#include "dataset/dataset_result.h"

namespace dataset {

// The volume at its own size.
DatasetResult ExportPngSlices(const std::string& imageFolder, const std::string& labelFolder, bool createInfo);
// Every slice scaled to 128 x 128.
DatasetResult ExportPngSlices128(const std::string& imageFolder, const std::string& labelFolder, bool createInfo);
// The whole volume resampled to 128 x 128 x 128, mirrored in x and y.
DatasetResult ExportPngVolume128(const std::string& imageFolder, const std::string& labelFolder, bool createInfo);

// Grey level of a voxel under the display window minValue..maxValue (saturating).
uint8_t GreyLevel(float value, int32_t minValue, int32_t maxValue);

// "000.png", "001.png", ..., "1000.png".
std::string SliceFileName(int32_t index);

}  // namespace dataset
