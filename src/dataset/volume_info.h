#pragma once
// volume_info.txt: the geometry and intensity mapping written beside exported PNG slices and
// read back when such a folder is loaded.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dataset/dataset_result.h"

namespace dataset {

inline constexpr char VolumeInfoFileName[] = "volume_info.txt";

struct VolumeInfo {
    bool hasRange = false;
    float minValue = 0.0f, maxValue = 255.0f;
    bool hasWindow = false;
    float windowCenter = 0.0f, windowWidth = 0.0f;
    bool hasRescale = false;
    float rescaleSlope = 1.0f, rescaleIntercept = 0.0f;
    bool hasFlipX = false, hasFlipY = false;
    bool flipX = false, flipY = false;
};

// Writes volume_info.txt for the current volume into `folder`, replacing an existing one.
// Sizes before resampling below 1 mean "not resampled". Fails when `folder` is not a folder.
DatasetResult WriteVolumeInfo(const std::string& folder, int32_t width, int32_t height, int32_t depth,
                              int32_t origWidth, int32_t origHeight, int32_t origDepth);

// False when the path is not a regular file. A known key whose value does not start with a
// number also gives false, with the reason in *problem (left empty for a missing file).
bool ReadVolumeInfo(const std::string& path, VolumeInfo& info, std::string* problem = nullptr);

// The key=value lines of an info file, trimmed, in file order; lines without "=" are left out.
bool ReadInfoEntries(const std::string& path, std::vector<std::pair<std::string, std::string>>& entries);

// The value's leading number in the C manner ("2.5mm" reads 2.5); false when it has none.
bool LeadingFloat(const std::string& text, float& value);
bool LeadingInt(const std::string& text, int32_t& value);

// Six significant digits without trailing zeros, as printf's %g, whatever the C locale.
std::string FormatFloat6(float value);

}  // namespace dataset
