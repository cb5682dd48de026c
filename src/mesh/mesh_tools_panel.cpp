/*
 * Gives each Mesh Tools panel its slider range and label text, and turns a slider position into
 * the argument of the matching per-group operation in the mesh store. Confirm reads the panel's
 * mode and selected row and checks the position against the same spec the window builds its slider
 * from.
 */
#include "mesh/mesh_tools_panel.h"

#include <cstdio>

#include "mesh/mesh_store.h"

namespace mesh {

SliderSpec PanelSlider(MeshToolMode mode) {
    switch (mode) {
    case MeshToolMode::Simplify: return {3020, 1, 99, 50};
    case MeshToolMode::Smooth: return {3010, 1, 100, 50};
    case MeshToolMode::FillHoles: return {3030, 1, 200, 20};
    default: return {};
    }
}

std::string PanelSliderLabel(MeshToolMode mode, int position) {
    char text[32] = "";
    switch (mode) {
    case MeshToolMode::Simplify: std::snprintf(text, sizeof text, "%d%%", position); break;
    case MeshToolMode::Smooth: std::snprintf(text, sizeof text, "%d", position); break;
    // Hole size moves in half steps: position 20 shows 10.0, and position 1 shows 0.5.
    case MeshToolMode::FillHoles: std::snprintf(text, sizeof text, "%.1f", position * 0.5); break;
    default: break;
    }
    return text;
}

bool MeshToolsPanel::Confirm(int position) const {
    const SliderSpec s = PanelSlider(mode);
    // id 0 marks View and Scissor, which have no slider, so Confirm does nothing in those modes.
    if (s.id == 0 || position < s.minimum || position > s.maximum) return false;
    switch (mode) {
    case MeshToolMode::Simplify: return SimplifyGroupByPercent(selectedRow, position * 0.01);
    case MeshToolMode::Smooth: return SmoothGroupMesh(selectedRow, position);
    case MeshToolMode::FillHoles: return FillGroupMeshHoles(selectedRow, position * 0.5);
    default: return false;
    }
}

}  // namespace mesh
