/*
 * A floating tool window for choosing an AI model, mapping classes and groups, and applying the
 * model to the volume. Its state lives in the AiPopupModel member; the window shows it and
 * forwards clicks to it. A static QPointer tracks the one open instance, which ShowAIPopup reuses
 * while visible. Apply checks the model, ensures the sessions, builds a request with the installed
 * slice range, closes the window and runs inference behind a progress window while holding the
 * volume lock. InstallAiDialog must run first to set the slice source and the viewer and browser
 * hooks.
 */
#include "ai/ui/ai_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <mutex>

#include "ai/ai_model.h"
#include "ai/inference.h"
#include "platform/ui/controls.h"
#include "shell/file_browser_actions.h"
#include "shell/ui/file_browser_window.h"
#include "shell/ui/progress_window.h"
#include "volume/viewer_plugins.h"
#include "volume/volume_state.h"

namespace ai::ui {
namespace {

QPointer<AiDialog>& OpenDialog() {
    // QPointer becomes null once the widget is deleted; the destructor also clears it.
    static QPointer<AiDialog> dialog;
    return dialog;
}

SliceRangeSource& SliceRange() {
    // Set by InstallAiDialog and called on Apply for the low and high slice.
    static SliceRangeSource source;
    return source;
}

QPushButton* Button(QWidget* parent, const char* text, int id, int x, int y, int w, int h) {
    return platform::PlaceControl(new QPushButton(text, parent), id, x, y, w, h);
}

QLabel* Label(QWidget* parent, const char* name, int x, int y, int w, int h, Qt::Alignment align) {
    QLabel* label = platform::PlaceControl(new QLabel(parent), 0, x, y, w, h);
    label->setObjectName(name);
    label->setAlignment(align);
    return label;
}

}  // namespace

// A tool window kept on top and deleted when closed; controls sit at fixed positions. Each button
// routes to a member that steps the model and refreshes the labels, and the final Refresh fills
// the texts before the first show.
AiDialog::AiDialog(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName("AIPopupClass");
    setWindowTitle("AI");
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(500, 300, 500, 318);
    info_ = Label(this, "ModelInfo", 10, 10, 470, 88, Qt::AlignLeft | Qt::AlignTop);
    patch_ = platform::PlaceControl(new QCheckBox("Patch Apply", this), 20, 10, 102, 470, 22);
    connect(patch_, &QCheckBox::clicked, this, [this](bool on) { TogglePatch(on); });
    connect(Button(this, "Browse", 1, 10, 130, 80, 30), &QPushButton::clicked, this, [this] { ClickBrowse(); });
    connect(Button(this, "Apply", 2, 380, 130, 100, 30), &QPushButton::clicked, this, [this] { ClickApply(); });
    connect(Button(this, "-", 10, 10, 174, 25, 25), &QPushButton::clicked, this, [this] { StepClass(-1); });
    classLabel_ = Label(this, "ClassLabel", 40, 174, 100, 25, Qt::AlignCenter);
    connect(Button(this, "+", 11, 145, 174, 25, 25), &QPushButton::clicked, this, [this] { StepClass(1); });
    connect(Button(this, "-", 12, 200, 174, 25, 25), &QPushButton::clicked, this, [this] { StepGroup(-1); });
    groupLabel_ = Label(this, "GroupLabel", 230, 174, 100, 25, Qt::AlignCenter);
    connect(Button(this, "+", 13, 335, 174, 25, 25), &QPushButton::clicked, this, [this] { StepGroup(1); });
    Refresh();
}

AiDialog::~AiDialog() {
    if (OpenDialog() == this) OpenDialog() = nullptr;
}

void AiDialog::Refresh() {
    info_->setText(QString::fromStdString(model_.InfoText()));
    // The check box is set from the shared AiPopup state, not from this model.
    patch_->setChecked(ai::AiPopup().patchApply);
    model_.Refresh();
    RefreshMapping();
}

void AiDialog::RefreshMapping() {
    classLabel_->setText(QString::fromStdString(model_.ClassLabel()));
    groupLabel_->setText(QString::fromStdString(model_.GroupLabel()));
}

void AiDialog::StepClass(int direction) {
    if (direction < 0) model_.PreviousClass();
    else model_.NextClass();
    RefreshMapping();
}

void AiDialog::StepGroup(int direction) {
    if (direction < 0) model_.PreviousGroup();
    else model_.NextGroup();
    RefreshMapping();
}

void AiDialog::TogglePatch(bool on) {
    model_.SetPatchApply(on);
    RefreshMapping();
}

void AiDialog::ClickBrowse() {
    shell::OpenFileBrowser(parentWidget(), shell::BrowserPurpose::AiModel);
    RefreshMapping();
}

// Runs only when the model's check says Run: Refused shows its warning, and NoModel does nothing.
void AiDialog::ClickApply() {
    std::optional<ai::InferenceMessage> warning;
    switch (model_.CheckApply(warning)) {
    case ai::AiPopupModel::ApplyCheck::NoModel: return;
    case ai::AiPopupModel::ApplyCheck::Refused:
        platform::ShowMessage(this, warning->text, warning->caption, warning->icon);
        return;
    case ai::AiPopupModel::ApplyCheck::Run: break;
    }
    // The check box choice is stored in the model before the sessions are ensured and the request
    // is built.
    model_.SetPatchApply(patch_->isChecked());
    // A routine may have loaded another model into the sessions since this one was chosen.
    const ai::LoadResult sessions = ai::EnsureDialogSessions();
    if (!sessions.ok) {
        platform::ShowMessage(this, sessions.message, "ONNX error", platform::MessageIcon::Error);
        return;
    }
    // Without an installed source the range is 0..0.
    const auto [low, high] = SliceRange() ? SliceRange()() : std::pair<int32_t, int32_t>{0, 0};
    // The request is built before close(), because the dialog deletes itself on close; the
    // progress job captures its own copy.
    const ai::InferenceRequest request = model_.Request(patch_->isChecked(), low, high);
    close();
    RunAiModelWithProgress(request);
}

void AiDialog::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    // Left-button dragging anywhere on the dialog moves it; the offset keeps the grab point under
    // the cursor.
    dragOffset_ = e->globalPos() - frameGeometry().topLeft();
}

void AiDialog::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) move(e->globalPos() - dragOffset_);
}

void AiDialog::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

AiDialog* ShowAIPopup(QWidget* owner) {
    // A closed dialog may still await deletion: a new one takes its place.
    if (AiDialog* open = OpenDialog(); open && open->isVisible()) {
        open->Refresh();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* dialog = new AiDialog(owner);
    OpenDialog() = dialog;
    dialog->show();
    return dialog;
}

AiDialog* CurrentAiDialog() { return OpenDialog(); }

void RunAiModelWithProgress(const ai::InferenceRequest& request) {
    // outcome is shared by the job that fills it and the completion callback, which passes it to
    // FinishInference even after a failure and then repaints the viewer.
    auto outcome = std::make_shared<ai::InferenceOutcome>();
    shell::RunWithProgress(
        "  Applying AI model...",
        [request, outcome](platform::ProgressSink& progress) {
            // The progress window keeps input away, and the viewer's paint only tries this lock:
            // holding it while the job reads the volume and writes the mask keeps repaints out.
            std::lock_guard lock(volume::VolumeChangeMutex());
            *outcome = ai::RunInference(request, progress);
        },
        [outcome](const shell::JobOutcome& job) {
            if (job.failed) platform::ShowMessage(nullptr, job.error, "Error", platform::MessageIcon::Error);
            ai::FinishInference(*outcome);
            volume::RepaintViewer();
        });
}

// Stores the slice-range source, registers the viewer's open hook, closes the dialog on tool
// changes and chains the browser's loadModel hook.
void InstallAiDialog(SliceRangeSource sliceRange) {
    SliceRange() = std::move(sliceRange);
    volume::Plugins().openAiDialog = [] { ShowAIPopup(QApplication::activeWindow()); };
    volume::CloseOnToolChange([] {
        if (AiDialog* open = OpenDialog()) open->close();
    });
    // The browser's AI-model purpose loads into the dialog's description; other purposes stay
    // with whoever handled them before.
    auto& hooks = shell::BrowserHooks();
    hooks.loadModel = [previous = hooks.loadModel](const std::string& path, shell::BrowserPurpose purpose) {
        if (purpose != shell::BrowserPurpose::AiModel) return previous ? previous(path, purpose) : false;
        // Failing environment setup or model load reports the browser load as failed and leaves
        // the dialog unopened.
        if (!ai::InitAiEnvironment() || !ai::LoadAiModel(path, false)) return false;
        // After the browser has closed: the dialog shows the new model.
        QTimer::singleShot(0, [] { ShowAIPopup(QApplication::activeWindow()); });
        return true;
    };
}

}  // namespace ai::ui
