#pragma once
// The island popup: pick an island by rank on a slider and remove the islands smaller (or
// greater) than it from the selected group.

#include "tools/ui/tool_popup.h"

class QLabel;
class QPushButton;
class QSlider;

namespace tools::ui {

class IslandPopup : public ToolPopup {
public:
    explicit IslandPopup(QWidget* viewer);
    void Refresh();
    void Confirm();

private:
    QPushButton* toggle_;
    QLabel* info_;
    QSlider* slider_;
};

}  // namespace tools::ui
