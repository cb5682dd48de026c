#pragma once
// "Add Image Edit Step" / "Edit Image Edit Step": the controls of routine::ImageStepDraft; "Add"
// or "Update" stores the step through the routine editor.

#include <QWidget>

#include <functional>

#include "routine/step_drafts.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace routine::ui {

class ImageStepDialog : public QWidget {
public:
    ImageStepDialog(QWidget* owner, bool editing, std::function<void()> stored);
    // Shows the controls of the chosen type and the routine editor's model.
    void Refresh();
    void Store();

private:
    void ReadControls();

    std::function<void()> stored_;
    ImageStepDraft draft_;
    QComboBox *type_, *mask_, *applyTo_;
    QPushButton* kind_;
    QLineEdit *low_, *high_, *number_;
    QPushButton* browse_;
    QLabel *modelLabel_, *modelInfo_, *classLabel_;
    QPushButton *classDown_, *classUp_, *targetDown_, *targetUp_;
    QCheckBox* patch_;
};

// Opens the dialog for the routine editor (one at a time).
ImageStepDialog* OpenImageStepDialog(QWidget* owner, bool editing, std::function<void()> stored);
ImageStepDialog* CurrentImageStepDialog();

}  // namespace routine::ui
