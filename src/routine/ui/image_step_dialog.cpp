/*
 * Shows an ImageStepDraft as a Qt tool window. When editing, the draft comes from the routine's
 * selected image step. A new step instead clears the shared AI model. The constructor places
 * controls at fixed positions and fills the combo boxes from the step types, the routine's groups
 * and the apply modes. Each button calls a draft method and then Refresh, which shows only the
 * controls of the chosen type and copies the draft's texts onto them. ReadControls copies the
 * other way. Store reads the controls, hands Build() to the routine editor, runs the callback and
 * closes.
 */
#include "routine/ui/image_step_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

#include "ai/ai_model.h"
#include "platform/ui/controls.h"
#include "routine/ui/routine_editor_window.h"
#include "shell/ui/file_browser_window.h"

namespace routine::ui {

namespace {

// QPointer becomes null once the dialog is deleted on close.
QPointer<ImageStepDialog> openDialog;

QLabel* Label(QWidget* parent, const char* text, int x, int y, int width = 80) {
    return platform::PlaceControl(new QLabel(text, parent), 0, x, y, width, 22);
}

}  // namespace

ImageStepDialog::ImageStepDialog(QWidget* owner, bool editing, std::function<void()> stored)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), stored_(std::move(stored)) {
    setObjectName("ImageStepDialog");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(editing ? "Edit Image Edit Step" : "Add Image Edit Step");
    setFont(platform::DialogFont());
    setFixedSize(380, 400);
    const AutoRoutine& routine = CurrentRoutine();
    // An out-of-range selection falls through to the new-step branch.
    if (editing && EditorState().imageStep >= 0 && size_t(EditorState().imageStep) < routine.imageSteps.size()) {
        draft_ = ImageStepDraft::FromStep(routine.imageSteps[size_t(EditorState().imageStep)]);
    } else {
        // The draft here stays default-constructed.
        ai::RoutineEditorModel() = {};  // a new step starts without a model
    }

    Label(this, "Step Type:", 10, 10);
    type_ = platform::PlaceControl(new QComboBox(this), 1, 100, 10, 150, 22);
    for (const std::string& t : ImageStepTypes()) type_->addItem(QString::fromStdString(t));
    Label(this, "Mask:", 10, 40);
    mask_ = platform::PlaceControl(new QComboBox(this), 2, 100, 40, 150, 22);
    for (const RoutineGroup& g : routine.groups) mask_->addItem(QString::fromStdString(g.name));
    Label(this, "Apply to:", 10, 70);
    applyTo_ = platform::PlaceControl(new QComboBox(this), 3, 100, 70, 150, 22);
    for (const std::string& m : ApplyModeNames()) applyTo_->addItem(QString::fromStdString(m));

    // kind_, low_, high_, number_ and browse_ share row 105; Refresh shows only those of the
    // current type.
    kind_ = platform::PlaceControl(new QPushButton(this), 4, 10, 105, 110, 24);
    low_ = platform::PlaceControl(new QLineEdit(QString::fromStdString(draft_.lowText), this), 5, 130, 105, 80, 24);
    high_ = platform::PlaceControl(new QLineEdit(QString::fromStdString(draft_.highText), this), 6, 220, 105, 80, 24);
    number_ = platform::PlaceControl(new QLineEdit(QString::fromStdString(draft_.numberText), this), 7, 130, 105, 80, 24);

    browse_ = platform::PlaceControl(new QPushButton("Browse AI Model", this), 8, 10, 105, 140, 24);
    modelLabel_ = platform::PlaceControl(new QLabel(this), 9, 10, 135, 360, 20);
    modelInfo_ = platform::PlaceControl(new QLabel(this), 10, 10, 158, 360, 100);
    modelInfo_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    classLabel_ = platform::PlaceControl(new QLabel(this), 11, 10, 265, 160, 22);
    classDown_ = platform::PlaceControl(new QPushButton("-", this), 12, 175, 265, 28, 22);
    classUp_ = platform::PlaceControl(new QPushButton("+", this), 13, 207, 265, 28, 22);
    targetDown_ = platform::PlaceControl(new QPushButton("-", this), 14, 250, 265, 28, 22);
    targetUp_ = platform::PlaceControl(new QPushButton("+", this), 15, 282, 265, 28, 22);
    patch_ = platform::PlaceControl(new QCheckBox("Patch Apply (sliding window)", this), 16, 10, 295, 250, 22);

    auto* add = platform::PlaceControl(new QPushButton(editing ? "Update" : "Add", this), 17, 180, 360, 90, 28);
    auto* cancel = platform::PlaceControl(new QPushButton("Cancel", this), 18, 280, 360, 90, 28);

    // Set before the connects below, so no handler runs during setup.
    type_->setCurrentIndex(draft_.typeIndex);
    // A group past the list selects the last entry. With no groups, count - 1 is -1, which leaves
    // nothing selected.
    mask_->setCurrentIndex(std::min(draft_.group, mask_->count() - 1));
    applyTo_->setCurrentIndex(draft_.applyMode);
    patch_->setChecked(draft_.patch);

    // ReadControls runs first so texts typed before switching type stay in the draft.
    connect(type_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { ReadControls(), Refresh(); });
    connect(kind_, &QPushButton::clicked, this, [this] { draft_.CycleKindButton(), Refresh(); });
    connect(browse_, &QPushButton::clicked, this,
            [this] { shell::OpenFileBrowser(this, shell::BrowserPurpose::RoutineModel); });
    connect(classDown_, &QPushButton::clicked, this, [this] { draft_.StepClass(-1), Refresh(); });
    connect(classUp_, &QPushButton::clicked, this, [this] { draft_.StepClass(1), Refresh(); });
    // The group count is read at each click, so groups added while the dialog is open count too.
    const auto groups = [] { return int32_t(CurrentRoutine().groups.size()); };
    connect(targetDown_, &QPushButton::clicked, this, [this, groups] { draft_.StepTarget(-1, groups()), Refresh(); });
    connect(targetUp_, &QPushButton::clicked, this, [this, groups] { draft_.StepTarget(1, groups()), Refresh(); });
    connect(add, &QPushButton::clicked, this, [this] { Store(); });
    // Cancel discards the draft. Target changes already made through the +/- buttons remain in the
    // shared class map.
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    Refresh();
}

void ImageStepDialog::ReadControls() {
    draft_.typeIndex = std::max(type_->currentIndex(), 0);
    draft_.group = std::max(mask_->currentIndex(), 0);
    draft_.applyMode = std::max(applyTo_->currentIndex(), 0);
    draft_.lowText = low_->text().toStdString();
    draft_.highText = high_->text().toStdString();
    draft_.numberText = number_->text().toStdString();
    draft_.patch = patch_->isChecked();
}

void ImageStepDialog::Refresh() {
    const int type = draft_.typeIndex;
    const bool ai = type == 2;
    // Hidden for AI, which has no kind text.
    kind_->setVisible(!ai);
    kind_->setText(QString::fromStdString(draft_.KindButtonText()));
    low_->setVisible(type == 0);
    high_->setVisible(type == 0);
    number_->setVisible(type == 1);
    // modelInfo_ and patch_ are left out here because they have their own conditions below.
    for (QWidget* w : std::initializer_list<QWidget*>{browse_, modelLabel_, classLabel_, classDown_, classUp_,
                                                      targetDown_, targetUp_})
        w->setVisible(ai);
    modelLabel_->setText(QString::fromStdString(draft_.ModelLabel()));
    modelInfo_->setVisible(ai && draft_.ShowsModelInfo());
    modelInfo_->setText(QString::fromStdString(draft_.ModelInfo()));
    classLabel_->setText(QString::fromStdString(draft_.ClassText()));
    patch_->setVisible(ai && draft_.ShowsPatchBox());
}

void ImageStepDialog::Store() {
    // Read first so the latest edits are built.
    ReadControls();
    // Without an editor nothing is stored, but the callback still runs and the dialog still
    // closes.
    if (RoutineEditorWindow* editor = CurrentRoutineEditor()) editor->Editor().StoreImageStep(draft_.Build());
    if (stored_) stored_();
    close();
}

ImageStepDialog* OpenImageStepDialog(QWidget* owner, bool editing, std::function<void()> stored) {
    // The previous dialog closes, and so is deleted, before the new one opens.
    if (openDialog) openDialog->close();
    openDialog = new ImageStepDialog(owner, editing, std::move(stored));
    openDialog->show();
    return openDialog;
}

// Null while no dialog is open.
ImageStepDialog* CurrentImageStepDialog() { return openDialog; }

}  // namespace routine::ui
