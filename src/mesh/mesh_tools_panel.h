#pragma once
// What the Mesh Tools window does, without the window: its mode, the selected group row, the
// slider of each panel and what Confirm runs.

#include <cstdint>
#include <string>

namespace mesh {

enum class MeshToolMode : int32_t { View = 0, Simplify = 1, Smooth = 2, FillHoles = 3, Scissor = 4 };

struct SliderSpec {
    int id = 0;  // control identifier of the slider (its value label is id + 1)
    int minimum = 0, maximum = 0, initial = 0;
};

// The slider of the simplify, smooth and fill-holes panels; id 0 for the other modes.
SliderSpec PanelSlider(MeshToolMode mode);
// "50%" (simplify), "50" (smooth iterations), "10.0" (hole size = position x 0.5).
std::string PanelSliderLabel(MeshToolMode mode, int position);

class MeshToolsPanel {
public:
    MeshToolMode mode = MeshToolMode::View;
    int32_t selectedRow = -1;

    // Runs the panel's operation on the selected row with the slider at `position`; returns
    // whether a mesh changed (the caller then marks the state modified). Positions outside the
    // slider's range and a missing row do nothing.
    bool Confirm(int position) const;
};

}  // namespace mesh
