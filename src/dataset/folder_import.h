#pragma once
// Loading a folder of PNG slices as the current volume, and applying a folder of label slices
// to the current mask. Problems are shown to the user (captions "Load image folder" and "Load
// label folder") and leave the volume and mask as they were.

#include <cstdint>
#include <string>

#include "platform/message_box.h"
#include "volume/volume_types.h"

namespace dataset {

// Target sizes <= 0 keep the size of the PNG stack. On success the volume is installed, no
// session file is current and the state is unmodified; showing it is left to the caller.
bool LoadImageFolder(const std::string& folder, int32_t targetWidth, int32_t targetHeight, int32_t targetDepth,
                     platform::WindowHandle owner = nullptr);

// Applies the label slices to the mask groups with an active LabelImportValues() entry under
// `applyMode`, sampling the stack by nearest neighbour onto the volume's grid.
bool LoadLabelFolder(const std::string& folder, volume::ApplyMode applyMode, platform::WindowHandle owner = nullptr);

}  // namespace dataset
