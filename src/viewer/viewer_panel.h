#pragma once
// Layout of the slice viewer's group panel and tool buttons, in canvas units, and hit-testing.

#include <cstdint>
#include <string>
#include <vector>

namespace viewer {

struct CanvasRect {
    int32_t left, top, right, bottom;  // right and bottom are outside the rectangle
    bool Contains(int32_t u, int32_t v) const { return u >= left && u < right && v >= top && v < bottom; }
    bool operator==(const CanvasRect&) const = default;
};

enum class PanelElement {
    None, ScrollUp, ScrollDown, VisibilityBox, GroupRow, Add, Edit, Remove,
    Visualize, MeshNew, Draw, MeshEdit, Erase, ModeSelector, Threshold, Island, GrowRegion, Modify, AI, Auto,
};

struct PanelButton {
    PanelElement element;
    CanvasRect rect;
    const char* label;
};

inline constexpr int32_t GroupRowStep = 29;
CanvasRect GroupRowRect(int row);
CanvasRect GroupSwatchRect(int row);
CanvasRect GroupNameRect(int row);
CanvasRect VisibilityBoxRect(int row);
CanvasRect SelectionFrameRect(int row);
inline constexpr CanvasRect ScrollUpRect{714, 44, 732, 62};
inline constexpr CanvasRect ScrollDownRect{714, 142, 732, 160};
inline constexpr CanvasRect GroupListRect{532, 44, 732, 160};
inline constexpr CanvasRect ModeSelectorRect{652, 300, 732, 324};

// Buttons shown for the given group count (Edit and Remove need a group).
std::vector<PanelButton> VisibleButtons(int32_t groupCount);

// Whether the mode selector shows (and takes clicks) for the tool, and its text.
bool ModeSelectorShown(int32_t toolMode);
std::string ModeSelectorLabel(int32_t toolMode, int32_t applyMode, int32_t eraseScope);

struct PanelHit {
    PanelElement element = PanelElement::None;
    int32_t groupPosition = -1;  // for VisibilityBox and GroupRow
};

// What a left press at canvas (u, v) lands on, tested in the panel's priority order.
PanelHit HitTestPanel(int32_t u, int32_t v, int32_t groupCount, int32_t scroll, int32_t toolMode);

}  // namespace viewer
