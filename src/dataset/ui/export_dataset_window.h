#pragma once
// The export dialog ("Export AI Training Dataset"): image and label folders, the info-file
// check box, the resolution mode and the label value of each mask group; Export runs the
// chosen export on the current volume. At most one is open at a time.

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace dataset {

// The folders the user configured for exports; an empty one means the built-in default.
struct ExportFolders {
    std::string image;
    std::string label;
};

class ExportDatasetWindow : public QDialog {
    Q_OBJECT

public:
    ExportDatasetWindow(QWidget* owner, const ExportFolders& configured);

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

// Opens the dialog owned by `owner`, starting at the configured folders, or brings the open one
// to the front.
void OpenExportDialog(QWidget* owner, const ExportFolders& configured = {});

}  // namespace dataset
