/*
 * Builds the export dialog with fixed pixel geometry and fills the group list from the current
 * volume. The export mode lives outside the dialog in CurrentExportMode(), and the per-group label
 * values live in GroupExportValues(); the dialog reads and writes both. Choosing a group shows its
 * stored value, and editing the value stores it back. Export passes the folders, the check box and
 * the mode to RunDatasetExport. OpenExportDialog keeps at most one dialog through a QPointer that
 * turns null when the dialog deletes itself on close.
 */
#include "dataset/ui/export_dataset_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "dataset/dataset_state.h"
#include "dataset/export_action.h"
#include "dataset/export_paths.h"
#include "volume/volume_state.h"

namespace dataset {
namespace {

// The QPointer turns null once the dialog is destroyed, so the next OpenExportDialog builds a new
// one.
QPointer<ExportDatasetWindow>& OpenWindow() {
    static QPointer<ExportDatasetWindow> window;
    return window;
}

// Returns the control with its own type, so callers can keep typed pointers without a cast.
template <typename Control>
Control* Place(Control* control, const char* name, int x, int y, int width, int height) {
    control->setObjectName(name);
    control->setGeometry(x, y, width, height);
    return control;
}

// An empty configured folder means the built-in default.
QString FolderText(const std::string& configured, const std::string& fallback) {
    return QString::fromStdString(configured.empty() ? fallback : configured);
}

}  // namespace

ExportDatasetWindow::ExportDatasetWindow(QWidget* owner, const ExportFolders& configured) : QDialog(owner) {
    setObjectName("ExportDatasetWindow");
    setWindowTitle("Export AI Training Dataset");
    // Qt deletes the dialog when it closes, and that also destroys every child created with `this`
    // as parent.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(600, 300);

    Place(new QLabel("Image Path:", this), "imagePathLabel", 10, 10, 90, 25);
    imagePath_ = Place(new QLineEdit(FolderText(configured.image, DefaultImageExportFolder()), this),
                       "imagePathEdit", 100, 10, 400, 25);
    createInfo_ = Place(new QCheckBox("Create info file at image path", this), "createInfoCheck", 100, 45, 280, 25);
    createInfo_->setChecked(true);
    Place(new QLabel("Label Path:", this), "labelPathLabel", 10, 80, 90, 25);
    labelPath_ = Place(new QLineEdit(FolderText(configured.label, DefaultLabelExportFolder()), this),
                       "labelPathEdit", 100, 80, 400, 25);
    Place(new QLabel("Resolution:", this), "resolutionLabel", 10, 115, 90, 25);
    // The button starts at the shared mode, so a mode chosen earlier stays for later openings.
    modeButton_ = Place(new QPushButton(ExportModeName(CurrentExportMode()), this), "modeButton", 100, 115, 100, 25);
    // Without auto-default, Enter in a line edit triggers Export, the default button, rather than
    // this button.
    modeButton_->setAutoDefault(false);
    Place(new QLabel("Mask Group:", this), "maskGroupLabel", 10, 150, 90, 25);
    groupList_ = Place(new QComboBox(this), "groupList", 100, 150, 150, 25);
    groupValue_ = Place(new QLineEdit("0", this), "groupValueEdit", 260, 150, 50, 25);
    groupValue_->setMaxLength(15);
    // Accepts digits only, up to 15 characters; empty text is also accepted and reaches
    // ExportValueFromText as it is.
    groupValue_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), groupValue_));
    auto* exportButton = Place(new QPushButton("Export", this), "exportButton", 110, 185, 100, 25);
    exportButton->setDefault(true);
    auto* cancelButton = Place(new QPushButton("Cancel", this), "cancelButton", 230, 185, 100, 25);
    cancelButton->setAutoDefault(false);

    // Every opening starts with no group exported.
    const auto& groups = volume::CurrentVolume().groups;
    GroupExportValues().assign(groups.size(), 0);
    for (const auto& group : groups) groupList_->addItem(QString::fromStdString(group.name));
    if (!groups.empty()) groupList_->setCurrentIndex(0);

    // The handlers are connected after the list is filled, so filling it calls none of them; the
    // "0" already in the edit matches the zeroed values.
    connect(modeButton_, &QPushButton::clicked, this, [this] { CycleMode(); });
    connect(groupList_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { ShowSelectedGroupValue(); });
    // Also fires when ShowSelectedGroupValue sets the text, which writes the same value back.
    connect(groupValue_, &QLineEdit::textChanged, this, [this] { StoreSelectedGroupValue(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { Export(); });
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
}

void ExportDatasetWindow::CycleMode() {
    CurrentExportMode() = NextExportMode(CurrentExportMode());
    modeButton_->setText(ExportModeName(CurrentExportMode()));
}

void ExportDatasetWindow::ShowSelectedGroupValue() {
    const int g = groupList_->currentIndex();
    // The index is -1 when the list is empty; the size check also covers a value list shorter than
    // the combo box.
    if (g < 0 || size_t(g) >= GroupExportValues().size()) return;
    groupValue_->setText(QString::number(GroupExportValues()[size_t(g)]));
}

void ExportDatasetWindow::StoreSelectedGroupValue() {
    const int g = groupList_->currentIndex();
    if (g < 0 || size_t(g) >= GroupExportValues().size()) return;
    GroupExportValues()[size_t(g)] = ExportValueFromText(groupValue_->text().toStdString());
}

void ExportDatasetWindow::Export() {
    // The group list was filled when the dialog opened; a volume replaced meanwhile may have
    // fewer or more groups, so the values follow the current groups (missing ones export 0).
    GroupExportValues().resize(volume::CurrentVolume().groups.size(), 0);
    // When RunDatasetExport returns false the dialog stays open with its entries, so the user can
    // change them and try again.
    if (RunDatasetExport(CurrentExportMode(), imagePath_->text().toStdString(), labelPath_->text().toStdString(),
                         createInfo_->isChecked(), this))
        close();
}

void OpenExportDialog(QWidget* owner, const ExportFolders& configured) {
    QPointer<ExportDatasetWindow>& window = OpenWindow();
    // An open dialog is only raised, so the `configured` folders take effect only when a new
    // dialog is built.
    if (!window) {
        window = new ExportDatasetWindow(owner, configured);
        window->show();
    }
    window->raise();
    window->activateWindow();
}

}  // namespace dataset
