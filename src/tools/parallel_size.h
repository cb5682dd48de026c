#pragma once
// Below this many voxels a parallel loop costs more in thread wake-ups than it saves.

#include <cstddef>

namespace tools {

inline constexpr size_t kParallelMinVoxels = size_t(1) << 18;

}  // namespace tools
