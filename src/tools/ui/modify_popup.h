#pragma once
// The modify popup: closing, solidify or smoothing, its one setting, the scope and, in
// full-volume scope, Apply.

#include "tools/ui/tool_popup.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tools::ui {

class ModifyPopup : public ToolPopup {
public:
    explicit ModifyPopup(QWidget* viewer);
    // Rebuilds the setting row for the current mode and scope.
    void Refresh();

private:
    void ReadSetting();
    QPushButton* modeButton_;
    QLabel* settingLabel_;
    QComboBox* setting_;
    QPushButton* scopeButton_;
    QPushButton* applyButton_;
};

}  // namespace tools::ui
