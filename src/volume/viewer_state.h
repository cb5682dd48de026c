#pragma once
// Shared editing and display state of the slice viewer, read and written by the tools.

#include <cstdint>

#include "volume/volume_types.h"

namespace volume {

struct ViewerState {
    int32_t currentSlice = 0;   // z of the displayed slice
    int32_t selectedGroup = 1;  // 1-based; outside 1..group count means no usable selection
    ToolMode toolMode = ToolMode::Visualize;
    int32_t applyMode = 0;      // ApplyMode value
    int32_t eraseScope = 0;     // EraseScope value
    int32_t brushRadius = 5;    // 1..100 voxels
    float uiScale = 1.2f;       // window pixels per canvas unit
    float zoom = 1.0f;          // canvas units per voxel
    int32_t panX = 0, panY = 0; // canvas offset into the scaled image
    float contrast = 1.0f;
    float brightness = 0.0f;
    int32_t overlapIntervalMs = 2000;
    int32_t groupScroll = 0;    // first group row shown in the panel
    int32_t pointerX = -1, pointerY = -1;  // last pointer position in canvas units

    // 0-based selected group when it names an existing group, else -1.
    int32_t UsableSelection(int32_t groupCount) const {
        return selectedGroup >= 1 && selectedGroup <= groupCount ? selectedGroup - 1 : -1;
    }
};

inline constexpr int32_t MinBrushRadius = 1;
inline constexpr int32_t MaxBrushRadius = 100;
inline constexpr int32_t GroupRowsShown = 4;

}  // namespace volume
