/*
 * Builds the Mesh Tools window beside a MeshEditorWindow: one label and check box per mask group,
 * seven action buttons, and three hidden slider panels in one shared spot. The tool mode and
 * selected row live in the viewer's MeshToolsPanel. This window writes them and Confirm reads
 * them. The check boxes drive the viewer's actor visibility, and through GroupChecked they also
 * choose the scissor's target groups. Opening a panel hides the action buttons and shows one
 * slider with Confirm and Cancel; Visualize or Cancel brings the buttons back.
 */
#include "mesh/ui/mesh_control_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

#include "mesh/mesh_file.h"
#include "mesh/mesh_store.h"
#include "mesh/ui/mesh_editor_window.h"
#include "platform/message_box.h"
#include "platform/ui/controls.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace mesh::ui {
namespace {

// The order matches sliders_ and sliderLabels_: PanelIndex's result indexes both, so Simplify is
// slot 0, Smooth 1 and FillHoles 2.
constexpr MeshToolMode PanelModes[] = {MeshToolMode::Simplify, MeshToolMode::Smooth, MeshToolMode::FillHoles};

int PanelIndex(MeshToolMode mode) {
    for (int i = 0; i < 3; ++i)
        if (PanelModes[i] == mode) return i;
    // Returns -1 for View and Scissor, which have no slider.
    return -1;
}

}  // namespace

MeshControlWindow::MeshControlWindow(MeshEditorWindow* viewer) : QWidget(viewer, Qt::Tool), viewer_(viewer) {
    setObjectName("MeshControlWindow");
    setWindowTitle("Mesh Tools");
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(platform::DialogFont());
    const volume::Volume& v = volume::CurrentVolume();
    const int groups = v.GroupCount();
    // Rows are 25 pixels apart, and everything below them is placed from h: with 4 groups h is 100
    // and the window is 234 pixels tall.
    const int h = 25 * groups;
    move(850, 200);
    setFixedSize(320, h + 134);

    for (int i = 0; i < groups; ++i) {
        // Row i gets label identifier 6000+i and check box identifier 4000+i, so both share the
        // same offset.
        rowLabels_.push_back(platform::PlaceControl(new QLabel(this), 6000 + i, 10, 10 + 25 * i, 200, 20));
        QCheckBox* box = platform::PlaceControl(new QCheckBox(this), 4000 + i, 220, 10 + 25 * i, 20, 20);
        const auto& bits = viewer_->ActorVisibility();
        // A box starts from the viewer's current visibility; a row with no entry there starts
        // unchecked.
        box->setChecked(size_t(i) < bits.size() && bits[size_t(i)]);
        // Toggling changes only the viewer's actors; the scissor reads the box state again when an
        // outline is released.
        connect(box, &QCheckBox::toggled, this, [this, i](bool on) { viewer_->SetGroupVisible(i, on); });
        checkBoxes_.push_back(box);
    }
    UpdateLabels();

    auto button = [this](const char* text, int id, int x, int y) {
        return platform::PlaceControl(new QPushButton(text, this), id, x, y, 90, 30);
    };
    QPushButton* visualize = button("Visualize", 5000, 10, h + 20);
    QPushButton* simplify = button("Simplify", 2001, 110, h + 20);
    QPushButton* smooth = button("Smooth", 2002, 10, h + 58);
    QPushButton* scissor = button("Scissor", 2003, 110, h + 58);
    QPushButton* fill = button("Fill Holes", 2004, 10, h + 96);
    undo_ = button("Undo", 2005, 110, h + 96);
    // Undo starts disabled until the viewer's undoAvailable hook calls SetUndoEnabled.
    undo_->setEnabled(false);
    QPushButton* exportMesh = button("Export", 2006, 210, h + 96);
    actions_ = {visualize, simplify, smooth, scissor, fill, undo_, exportMesh};
    // Confirm and Cancel sit exactly where Smooth and Scissor are, so they can only be shown while
    // ShowActions(false) hides the action buttons.
    confirm_ = button("Confirm", 3001, 10, h + 58);
    cancel_ = button("Cancel", 3002, 110, h + 58);
    confirm_->hide();
    cancel_->hide();

    for (MeshToolMode mode : PanelModes) {
        const SliderSpec s = PanelSlider(mode);
        // All three sliders sit in the same place as Visualize and Simplify; OpenPanel shows at
        // most one of them.
        QSlider* slider = platform::PlaceControl(new QSlider(Qt::Horizontal, this), s.id, 10, h + 20, 150, 24);
        slider->setRange(s.minimum, s.maximum);
        slider->setValue(s.initial);
        QLabel* label = platform::PlaceControl(new QLabel(this), s.id + 1, 165, h + 22, 45, 20);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setText(QString::fromStdString(PanelSliderLabel(mode, s.initial)));
        connect(slider, &QSlider::valueChanged, label,
                [label, mode](int p) { label->setText(QString::fromStdString(PanelSliderLabel(mode, p))); });
        slider->hide();
        label->hide();
        sliders_.push_back(slider);
        sliderLabels_.push_back(label);
    }

    connect(visualize, &QPushButton::clicked, this, [this] {
        // Visualize throws away a half-drawn scissor outline as well as any open panel.
        viewer_->DropOutline();
        viewer_->Panel().mode = MeshToolMode::View;
        ClosePanel();
    });
    connect(simplify, &QPushButton::clicked, this, [this] { OpenPanel(int(MeshToolMode::Simplify)); });
    connect(smooth, &QPushButton::clicked, this, [this] { OpenPanel(int(MeshToolMode::Smooth)); });
    connect(fill, &QPushButton::clicked, this, [this] { OpenPanel(int(MeshToolMode::FillHoles)); });
    // Scissor keeps the action buttons shown; it only switches the viewer's mode, so a left press
    // there starts an outline instead of rotating.
    connect(scissor, &QPushButton::clicked, this, [this] {
        viewer_->DropOutline();
        viewer_->Panel().mode = MeshToolMode::Scissor;
    });
    connect(undo_, &QPushButton::clicked, this, [] {
        // UndoMeshEdit returns false when no step is left, and then nothing is marked modified.
        if (UndoMeshEdit()) volume::MarkModified();
    });
    connect(exportMesh, &QPushButton::clicked, this, [this] { ExportSelectedMesh(); });
    connect(confirm_, &QPushButton::clicked, this, [this] {
        const int panel = PanelIndex(viewer_->Panel().mode);
        // Sends the visible slider's value, and Confirm rejects an invalid row or an out-of-range
        // value. The panel stays open afterwards, so the same operation can be applied again.
        if (panel >= 0 && viewer_->Panel().Confirm(sliders_[size_t(panel)]->value())) volume::MarkModified();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        viewer_->Panel().mode = MeshToolMode::View;
        ClosePanel();
    });
}

void MeshControlWindow::UpdateLabels() {
    const volume::Volume& v = volume::CurrentVolume();
    const auto& counts = Meshes().triangleCounts;
    for (size_t i = 0; i < rowLabels_.size(); ++i) {
        // A row beyond the volume's groups or the counted meshes shows an empty name or 0
        // triangles instead of failing.
        const std::string name = i < v.groups.size() ? v.groups[i].name : std::string();
        rowLabels_[i]->setText(QString::fromStdString(TriangleLabelText(name, i < counts.size() ? counts[i] : 0)));
    }
}

void MeshControlWindow::ExportSelectedMesh() {
    const int32_t row = viewer_->Panel().selectedRow;
    const volume::Volume& v = volume::CurrentVolume();
    // An export needs both a valid group and an existing mesh slot for that row.
    if (!v.ValidGroup(row) || size_t(row) >= Meshes().groupMeshes.size()) {
        platform::ShowMessage(this, "Select a group row first.", "Export Mesh", platform::MessageIcon::Information);
        return;
    }
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, "Export Mesh", QString::fromStdString(v.groups[size_t(row)].name) + ".stl",
                                                "STL (*.stl);;OBJ (*.obj);;PLY (*.ply)", &filter);
    if (path.isEmpty()) return;
    MeshFileFormat format;
    // When MeshFileFormatForPath does not recognise the typed name, the chosen filter's extension
    // is appended: "liver" with the OBJ filter becomes "liver.obj", and any other filter gives
    // ".stl".
    if (!MeshFileFormatForPath(path.toStdString(), format)) path += filter.contains("obj") ? ".obj" : filter.contains("ply") ? ".ply" : ".stl";
    const MeshFileResult written = ExportGroupMeshFile(row, path.toStdString());
    if (!written.ok) platform::ShowMessage(this, written.message, "Export Mesh", platform::MessageIcon::Error);
}

void MeshControlWindow::SetUndoEnabled(bool enabled) { undo_->setEnabled(enabled); }

bool MeshControlWindow::GroupChecked(int g) const {
    return g >= 0 && size_t(g) < checkBoxes_.size() && checkBoxes_[size_t(g)]->isChecked();
}

// Every opening resets the slider and its label to the spec's initial value, so a position left by
// an earlier visit is not kept.
void MeshControlWindow::OpenPanel(int mode) {
    viewer_->Panel().mode = MeshToolMode(mode);
    ShowActions(false);
    const int panel = PanelIndex(MeshToolMode(mode));
    for (size_t i = 0; i < sliders_.size(); ++i) {
        const bool shown = int(i) == panel;
        if (shown) {
            const SliderSpec s = PanelSlider(MeshToolMode(mode));
            sliders_[i]->setValue(s.initial);
            sliderLabels_[i]->setText(QString::fromStdString(PanelSliderLabel(MeshToolMode(mode), s.initial)));
        }
        sliders_[i]->setVisible(shown);
        sliderLabels_[i]->setVisible(shown);
    }
    confirm_->show();
    cancel_->show();
}

void MeshControlWindow::ClosePanel() {
    ShowActions(true);
    for (QSlider* s : sliders_) s->hide();
    for (QLabel* l : sliderLabels_) l->hide();
    confirm_->hide();
    cancel_->hide();
}

void MeshControlWindow::ShowActions(bool show) {
    for (QPushButton* b : actions_) b->setVisible(show);
}

// Draws an orange frame 1 pixel outside the selected row's label; nothing is drawn while no row is
// selected.
void MeshControlWindow::paintEvent(QPaintEvent*) {
    const int row = viewer_->Panel().selectedRow;
    if (row < 0 || size_t(row) >= rowLabels_.size()) return;
    QPainter p(this);
    p.setPen(QPen(QColor(255, 128, 0), 2));
    p.drawRect(rowLabels_[size_t(row)]->geometry().adjusted(-1, -1, 1, 1));
}

// Selects a row when the left click falls on a label's rectangle, then repaints the frame; clicks
// outside every label leave the selection as it was.
void MeshControlWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (size_t i = 0; i < rowLabels_.size(); ++i)
        if (rowLabels_[i]->geometry().contains(event->pos())) {
            viewer_->Panel().selectedRow = int32_t(i);
            update();
            return;
        }
}

void MeshControlWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    viewer_->close();  // closing either window closes both
}

}  // namespace mesh::ui
