/*
 * Shows a MeshStepDraft as a Qt tool window. The draft starts from the routine editor's
 * MeshStepToEdit, or from a default MeshStep when there is no editor. A change of operation or
 * mode pulls the value text and indices into the draft and reformats the value for the new choice.
 * It then writes the value back and relayouts. Store reads every control, builds the step, hands
 * it to StoreMeshStep, runs the callback and closes. A new dialog closes any one already open.
 */
#include "routine/ui/mesh_step_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

#include "platform/ui/controls.h"
#include "routine/ui/routine_editor_window.h"

namespace routine::ui {

namespace {

QPointer<MeshStepDialog> openDialog;

// With no routine editor the dialog starts from a default MeshStep.
MeshStep StartingStep() {
    RoutineEditorWindow* editor = CurrentRoutineEditor();
    return editor ? editor->Editor().MeshStepToEdit() : MeshStep{};
}

}  // namespace

MeshStepDialog::MeshStepDialog(QWidget* owner, bool editing, std::function<void()> stored)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), stored_(std::move(stored)), draft_(StartingStep()) {
    setObjectName("MeshStepDialog");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(editing ? "Edit Mesh Edit Step" : "Add Mesh Edit Step");
    setFont(platform::DialogFont());
    setFixedSize(320, 200);

    platform::PlaceControl(new QLabel("Mask Group:", this), 0, 10, 10, 100, 22);
    group_ = platform::PlaceControl(new QComboBox(this), 1, 120, 10, 180, 22);
    for (const RoutineGroup& g : CurrentRoutine().groups) group_->addItem(QString::fromStdString(g.name));
    platform::PlaceControl(new QLabel("Operation:", this), 0, 10, 40, 100, 22);
    operation_ = platform::PlaceControl(new QComboBox(this), 2, 120, 40, 180, 22);
    for (const std::string& label : MeshStepDraft::OperationLabels()) operation_->addItem(QString::fromStdString(label));
    modeLabel_ = platform::PlaceControl(new QLabel("Simplify mode:", this), 0, 10, 70, 100, 22);
    mode_ = platform::PlaceControl(new QComboBox(this), 3, 120, 70, 180, 22);
    for (const std::string& label : MeshStepDraft::SimplifyModeLabels()) mode_->addItem(QString::fromStdString(label));
    valueLabel_ = platform::PlaceControl(new QLabel(this), 0, 10, 100, 100, 22);
    value_ = platform::PlaceControl(new QLineEdit(this), 4, 120, 100, 100, 22);
    auto* add = platform::PlaceControl(new QPushButton(editing ? "Update" : "Add", this), 5, 120, 160, 90, 28);
    auto* cancel = platform::PlaceControl(new QPushButton("Cancel", this), 6, 220, 160, 90, 28);

    // A group past the list selects the last entry. With no groups, nothing is selected.
    group_->setCurrentIndex(std::min(draft_.group, group_->count() - 1));
    // Set before the connects below, so no handler runs during setup.
    operation_->setCurrentIndex(draft_.operationIndex);
    mode_->setCurrentIndex(draft_.simplifyMode);
    value_->setText(QString::fromStdString(draft_.valueText));
    const auto changed = [this](int) {
        // The typed value is read before Reformat so it carries over to the new choice. Example:
        // "50" under Reduce becomes "50" under Max triangles.
        draft_.valueText = value_->text().toStdString();
        draft_.operationIndex = std::max(operation_->currentIndex(), 0);
        draft_.simplifyMode = std::max(mode_->currentIndex(), 0);
        draft_.Reformat();
        value_->setText(QString::fromStdString(draft_.valueText));
        Relayout();
    };
    connect(operation_, qOverload<int>(&QComboBox::currentIndexChanged), this, changed);
    connect(mode_, qOverload<int>(&QComboBox::currentIndexChanged), this, changed);
    connect(add, &QPushButton::clicked, this, [this] { Store(); });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    Relayout();
}

// Shows the mode row only for Simplify, moves the value row and renames its label.
void MeshStepDialog::Relayout() {
    const bool simplify = draft_.ShowsSimplifyMode();
    modeLabel_->setVisible(simplify);
    mode_->setVisible(simplify);
    const int y = simplify ? 100 : 70;  // the value box moves up into the mode's place
    valueLabel_->move(10, y);
    value_->move(120, y);
    valueLabel_->setText(QString::fromStdString(draft_.ValueLabel()));
}

void MeshStepDialog::Store() {
    // The group is not tracked by the draft until Store.
    draft_.group = std::max(group_->currentIndex(), 0);
    draft_.operationIndex = std::max(operation_->currentIndex(), 0);
    draft_.simplifyMode = std::max(mode_->currentIndex(), 0);
    draft_.valueText = value_->text().toStdString();
    // Without an editor nothing is stored, but the callback and close still run.
    if (RoutineEditorWindow* editor = CurrentRoutineEditor()) editor->Editor().StoreMeshStep(draft_.Build());
    if (stored_) stored_();
    close();
}

MeshStepDialog* OpenMeshStepDialog(QWidget* owner, bool editing, std::function<void()> stored) {
    // The previous dialog is closed before the new one is created.
    if (openDialog) openDialog->close();
    openDialog = new MeshStepDialog(owner, editing, std::move(stored));
    openDialog->show();
    return openDialog;
}

}  // namespace routine::ui
