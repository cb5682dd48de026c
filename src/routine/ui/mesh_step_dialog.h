#pragma once
// "Add Mesh Edit Step" / "Edit Mesh Edit Step": the controls of routine::MeshStepDraft.

#include <QWidget>

#include <functional>

#include "routine/step_drafts.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace routine::ui {

class MeshStepDialog : public QWidget {
public:
    MeshStepDialog(QWidget* owner, bool editing, std::function<void()> stored);
    void Store();

private:
    void Relayout();

    std::function<void()> stored_;
    MeshStepDraft draft_;
    QComboBox *group_, *operation_, *mode_;
    QLabel *modeLabel_, *valueLabel_;
    QLineEdit* value_;
};

MeshStepDialog* OpenMeshStepDialog(QWidget* owner, bool editing, std::function<void()> stored);

}  // namespace routine::ui
