#pragma once
// The AI dialog ("AIPopupClass"): the loaded model's information, the class-to-group mapping,
// the "Patch Apply" choice, "Browse" for another model and "Apply" to run it on the volume.
// Its behaviour lives in ai::AiPopupModel; this window shows it and forwards the clicks.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>

#include "ai/ai_popup_model.h"

class QCheckBox;
class QLabel;

namespace ai::ui {

class AiDialog : public QWidget {
public:
    explicit AiDialog(QWidget* owner);
    ~AiDialog() override;
    // Information text, check box and mapping labels again (after a model load, a group change).
    void Refresh();

    // The actions behind the controls, callable directly by tests.
    void ClickBrowse();
    void ClickApply();
    void StepClass(int direction);
    void StepGroup(int direction);
    void TogglePatch(bool on);

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void RefreshMapping();
    ai::AiPopupModel model_;
    QLabel* info_;
    QCheckBox* patch_;
    QLabel* classLabel_;
    QLabel* groupLabel_;
    bool dragging_ = false;
    QPoint dragOffset_;
};

// Opens the dialog, or refreshes and raises the open one.
AiDialog* ShowAIPopup(QWidget* owner);
// The open dialog, or null.
AiDialog* CurrentAiDialog();

// Runs the AI dialog's model on the volume behind the progress window (one undo snapshot), then
// shows any message, marks the document modified and repaints the viewer.
void RunAiModelWithProgress(const ai::InferenceRequest& request);

// The slice normalisation range of 2D models: the threshold tool's interactive range.
using SliceRangeSource = std::function<std::pair<int32_t, int32_t>()>;
// Plugs the dialog into the slice viewer's AI tool and the file browser's AI-model purpose.
// Called once at start-up.
void InstallAiDialog(SliceRangeSource sliceRange);

}  // namespace ai::ui
