#pragma once
// The mesh viewer's tool window ("Mesh Tools"): one row per group with its triangle count and
// visibility box, the action buttons and the simplify, smooth and fill-holes panels.

#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace mesh::ui {

class MeshEditorWindow;

class MeshControlWindow : public QWidget {
public:
    explicit MeshControlWindow(MeshEditorWindow* viewer);

    // Rewrites the row labels from the current triangle counts.
    void UpdateLabels();
    void SetUndoEnabled(bool enabled);
    // Whether row g has a check box and it is checked (the scissor's targets).
    bool GroupChecked(int g) const;
    int RowCount() const { return int(rowLabels_.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OpenPanel(int mode);
    void ClosePanel();
    void ShowActions(bool show);
    // "Export": the selected group's mesh as STL, OBJ or PLY, in millimetres.
    void ExportSelectedMesh();

    MeshEditorWindow* viewer_;
    std::vector<QLabel*> rowLabels_;
    std::vector<QCheckBox*> checkBoxes_;
    std::vector<QPushButton*> actions_;  // Visualize, Simplify, Smooth, Scissor, Fill Holes, Undo, Export
    QPushButton* undo_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::vector<QSlider*> sliders_;       // simplify, smooth, fill holes
    std::vector<QLabel*> sliderLabels_;
};

}  // namespace mesh::ui
