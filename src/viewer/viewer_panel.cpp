/*
 * Lays out the group panel and the tool buttons in canvas units and resolves a press to the
 * element under it. Group rows are GroupRowStep apart starting at v 44, and row n shows group
 * scroll + n. The buttons shown depend on the group count, and HitTestPanel tests scroll arrows,
 * visibility boxes, group rows, buttons and then the mode selector.
 */
#include "viewer/viewer_panel.h"

#include "volume/viewer_state.h"
#include "volume/volume_types.h"

namespace viewer {

using namespace volume;

// Rows are 20 high with a 9-unit gap: row 2 spans v 102 to 122, since 44 + 2 × 29 = 102.
CanvasRect GroupRowRect(int row) { return {532, 44 + GroupRowStep * row, 712, 64 + GroupRowStep * row}; }
CanvasRect GroupSwatchRect(int row) { return {532, 44 + GroupRowStep * row, 552, 64 + GroupRowStep * row}; }
CanvasRect GroupNameRect(int row) { return {562, 44 + GroupRowStep * row, 682, 64 + GroupRowStep * row}; }
CanvasRect VisibilityBoxRect(int row) { return {692, 44 + GroupRowStep * row, 712, 64 + GroupRowStep * row}; }
// The selection frame extends 2 units beyond the row on every side.
CanvasRect SelectionFrameRect(int row) { return {530, 42 + GroupRowStep * row, 714, 66 + GroupRowStep * row}; }

std::vector<PanelButton> VisibleButtons(int32_t groupCount) {
    std::vector<PanelButton> buttons = {{PanelElement::Add, {532, 162, 592, 186}, "Add"}};
    // Edit and Remove appear only when there is a group to act on, and Add always appears.
    if (groupCount > 0) {
        buttons.push_back({PanelElement::Edit, {602, 162, 662, 186}, "Edit"});
        buttons.push_back({PanelElement::Remove, {672, 162, 732, 186}, "Remove"});
    }
    const PanelButton tools[] = {
        {PanelElement::Visualize, {532, 220, 612, 244}, "Visualize"},
        {PanelElement::MeshNew, {652, 220, 732, 244}, "Mesh (New)"},
        {PanelElement::Draw, {532, 260, 612, 284}, "Draw"},
        {PanelElement::MeshEdit, {652, 260, 732, 284}, "Mesh (Edit)"},
        {PanelElement::Erase, {532, 300, 612, 324}, "Erase"},
        {PanelElement::Threshold, {532, 340, 612, 364}, "Threshold"},
        {PanelElement::Island, {532, 380, 612, 404}, "Island"},
        {PanelElement::GrowRegion, {532, 420, 612, 444}, "Grow region"},
        {PanelElement::Modify, {652, 420, 732, 444}, "Modify"},
        {PanelElement::AI, {532, 460, 612, 484}, "AI"},
        {PanelElement::Auto, {652, 460, 732, 484}, "Auto"},
    };
    buttons.insert(buttons.end(), std::begin(tools), std::end(tools));
    return buttons;
}

// Only these modes show the mode selector, and only for them can it be hit.
bool ModeSelectorShown(int32_t toolMode) {
    switch (ToolMode(toolMode)) {
    case ToolMode::Draw:
    case ToolMode::Erase:
    case ToolMode::Threshold:
    case ToolMode::GrowRegion:
    case ToolMode::AI:
    case ToolMode::Modify: return true;
    default: return false;
    }
}

std::string ModeSelectorLabel(int32_t toolMode, int32_t applyMode, int32_t eraseScope) {
    if (!ModeSelectorShown(toolMode)) return {};
    return ToolMode(toolMode) == ToolMode::Erase ? EraseScopeLabel(eraseScope) : ApplyModeLabel(applyMode);
}

// The scroll arrows exist only when the list overflows. The loops stop at groupCount, so with 3
// groups and a scroll of 0, only rows 0 to 2 can be hit.
PanelHit HitTestPanel(int32_t u, int32_t v, int32_t groupCount, int32_t scroll, int32_t toolMode) {
    if (groupCount > GroupRowsShown) {
        if (ScrollUpRect.Contains(u, v)) return {PanelElement::ScrollUp};
        if (ScrollDownRect.Contains(u, v)) return {PanelElement::ScrollDown};
    }
    // The visibility box lies inside its row's rectangle (692 to 712 within 532 to 712), so it is
    // tested first to win over GroupRow.
    for (int row = 0; row < GroupRowsShown && scroll + row < groupCount; ++row)
        if (VisibilityBoxRect(row).Contains(u, v)) return {PanelElement::VisibilityBox, scroll + row};
    for (int row = 0; row < GroupRowsShown && scroll + row < groupCount; ++row)
        if (GroupRowRect(row).Contains(u, v)) return {PanelElement::GroupRow, scroll + row};
    for (const PanelButton& b : VisibleButtons(groupCount))
        if (b.rect.Contains(u, v)) return {b.element};
    if (ModeSelectorShown(toolMode) && ModeSelectorRect.Contains(u, v)) return {PanelElement::ModeSelector};
    // A miss returns PanelElement::None, which the controller treats as a press on the image.
    return {};
}

}  // namespace viewer
