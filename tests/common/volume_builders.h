#pragma once
// Small volumes for tests.

#include <cstdint>
#include <string>
#include <vector>

#include "volume/volume_types.h"

namespace testing_support {

// A width x height x depth volume whose voxel i has value i (as float), window 0..count.
volume::VolumeData RampVolume(int32_t width, int32_t height, int32_t depth);

// Installs a ramp volume with the given groups (all visible unless named in `hidden`).
void InstallVolume(int32_t width, int32_t height, int32_t depth, const std::vector<std::string>& groupNames = {},
                   const std::vector<int>& hidden = {});

}  // namespace testing_support
