#pragma once
// The region grow dialog ("Region Grow Settings"): intensity mode and range, neighbourhood
// support, local delta, run mode and, in interactive runs, the step controls.

#include <vector>

#include "tools/ui/tool_popup.h"

class QLabel;
class QPushButton;

namespace tools::ui {

class GrowPopup : public ToolPopup {
public:
    explicit GrowPopup(QWidget* viewer);
    void Refresh();
    QPushButton* Button(int id) const;

private:
    QPushButton* AddButton(int id, const QString& text, QRect rect, std::function<void()> action);
    QLabel* AddLabel(const QString& text, QRect rect);
    void Changed();
    QLabel* low_;
    QLabel* high_;
    QLabel* support_;
    QLabel* delta_;
    QLabel* steps_;
    std::vector<QWidget*> stepControls_;  // shown in interactive mode only
};

}  // namespace tools::ui
