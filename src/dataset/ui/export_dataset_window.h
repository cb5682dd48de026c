#pragma once
// The export dialog ("Export AI Training Dataset"): image and label folders, the info-file
// check box, the resolution mode and the label value of each mask group; Export runs the
// chosen export on the current volume. At most one is open at a time.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace dataset {

class ExportDatasetWindow : public QDialog {
    Q_OBJECT

public:
    explicit ExportDatasetWindow(QWidget* owner);

private:
    void CycleMode();
    void ShowSelectedGroupValue();
    void StoreSelectedGroupValue();
    void Export();

    QLineEdit* imagePath_;
    QCheckBox* createInfo_;
    QLineEdit* labelPath_;
    QPushButton* modeButton_;
    QComboBox* groupList_;
    QLineEdit* groupValue_;
};

// Opens the dialog owned by `owner`, or brings the open one to the front.
void OpenExportDialog(QWidget* owner);

}  // namespace dataset
