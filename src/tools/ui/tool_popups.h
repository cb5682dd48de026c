#pragma once
// Plugs the tool popups (threshold, island, region grow, modify) into the slice viewer: each
// opens when its tool is selected and closes when another is.

class QWidget;

namespace tools::ui {

void InstallToolPopups();
// The open popup of a tool (3, 4, 5 or 7), or null.
QWidget* OpenToolPopup(int tool);

}  // namespace tools::ui
