#pragma once
// "Options": the overlap cycle interval of the slice viewer, stored in the settings file.

#include <QDialog>

class QLabel;

namespace app {

class OptionsDialog : public QDialog {
public:
    explicit OptionsDialog(QWidget* owner);
    int32_t index() const { return index_; }

private:
    void Step(int delta);
    void PressOk();

    int32_t index_ = 2;
    QLabel* valueLabel_;
};

}  // namespace app
