#pragma once
// The threshold popup: the interactive range (sliders and number fields), the adjust target of
// the +/- keys, the scope button and, in full-volume scope, Apply.

#include "tools/ui/tool_popup.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace tools::ui {

class ThresholdPopup : public ToolPopup {
public:
    explicit ThresholdPopup(QWidget* viewer);
    // Shows the tool state in the controls.
    void Refresh();
    void ToggleScope();
    void Apply();

protected:
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Changed();
    QLabel* adjustLabel_;
    QSlider* minSlider_;
    QSlider* maxSlider_;
    QLineEdit* minField_;
    QLineEdit* maxField_;
    QPushButton* scopeButton_;
    QPushButton* applyButton_;
};


}  // namespace tools::ui
