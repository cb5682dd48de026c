#pragma once
// The routine editor window ("AutoRoutinePopupClass", title "Auto"): paints what
// routine::RoutineEditor lays out and forwards left clicks to it; opens the group, image step
// and mesh step dialogs and starts AutoApply.

#include <QWidget>

#include "routine/routine_editor.h"

class QLineEdit;

namespace routine::ui {

class RoutineEditorWindow : public QWidget {
public:
    explicit RoutineEditorWindow(QWidget* owner);
    RoutineEditor& Editor() { return editor_; }
    QLineEdit* NameBox() { return nameBox_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void Carry(EditorRequest request);
    void OpenGroupDialog();
    void SyncNameBox();

    RoutineEditor editor_;
    QLineEdit* nameBox_;
};

// Opens the editor (one at a time; an open one comes to the front).
RoutineEditorWindow* OpenRoutineEditor(QWidget* owner);
RoutineEditorWindow* CurrentRoutineEditor();

// Runs AutoApply behind the progress window; the mesh steps go to the window thread while the
// slice viewer is open.
void ApplyRoutine(QWidget* owner);

}  // namespace routine::ui
