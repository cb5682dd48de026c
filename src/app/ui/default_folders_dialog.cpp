/*
 * A dialog with one row per default folder (a label, an editable path and a Browse button), filled
 * from the settings file when built and written back when OK is pressed. Browse goes through
 * CurrentFolderPicker, a replaceable callable. Paths pass through ResolveFolderPath both when a
 * folder is picked and when settings are saved. PressOk reloads the settings before writing, so
 * only the folder fields and the legacy folder change.
 */
#include "app/ui/default_folders_dialog.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/folder_path.h"
#include "platform/ui/controls.h"

namespace app {

using platform::PlaceControl;

namespace {
// Caps both what an edit accepts and what Resolved reads from it.
constexpr int MaxEditChars = 4096;

std::string Resolved(const QLineEdit* edit) {
    return platform::ResolveFolderPath(edit->text().left(MaxEditChars).toStdString());
}
}  // namespace

FolderPicker& CurrentFolderPicker() {
    // The default picker is the platform directory dialog; since a reference is returned,
    // assigning to it replaces the picker for every later Browse.
    static FolderPicker picker = [](QWidget* owner, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, title, start);
    };
    return picker;
}

DefaultFoldersDialog::DefaultFoldersDialog(QWidget* owner) : QDialog(owner) {
    setObjectName("SetPathDialogClass");
    setWindowTitle("Default folders");
    setFixedSize(536, 258);
    setFont(platform::DialogFont());
    server::AppSettings settings;
    server::loadSettings(settings);
    for (int i = 0; i < server::DefaultFolderCount; ++i) {
        PlaceControl(new QLabel(server::DefaultFolderLabels[i], this), 0, 10, 12 + 30 * i, 118, 22);
        // Rows are 30 pixels apart, and each row's controls get the ids 9100+i for the edit and
        // 9200+i for its button.
        edits_[i] = PlaceControl(new QLineEdit(QString::fromStdString(settings.defaultFolders[i]), this), 9100 + i, 128,
                                 10 + 30 * i, 318, 22);
        edits_[i]->setMaxLength(MaxEditChars);
        auto* browse = PlaceControl(new QPushButton("Browse...", this), 9200 + i, 454, 9 + 30 * i, 72, 24);
        connect(browse, &QPushButton::clicked, this, [this, i] { Browse(i); });
    }
    auto* ok = PlaceControl(new QPushButton("OK", this), 8002, 300, 226, 80, 28);
    auto* cancel = PlaceControl(new QPushButton("Cancel", this), 8003, 390, 226, 80, 28);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { PressOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DefaultFoldersDialog::Browse(int row) {
    // The picker starts at the folder currently typed in that row.
    const QString start = QString::fromStdString(Resolved(edits_[row]));
    const QString picked = CurrentFolderPicker()(this, server::DefaultFolderLabels[row], start);
    // A cancelled picker returns an empty string and leaves the edit unchanged.
    if (!picked.isEmpty()) edits_[row]->setText(QString::fromStdString(platform::ResolveFolderPath(picked.toStdString())));
}

void DefaultFoldersDialog::PressOk() {
    server::AppSettings settings;
    // Reloaded rather than kept from the constructor, so settings saved elsewhere while the dialog
    // was open are not overwritten.
    server::loadSettings(settings);
    for (int i = 0; i < server::DefaultFolderCount; ++i) settings.defaultFolders[i] = Resolved(edits_[i]);
    // The legacy folder is the third default folder when that one is set, else the first.
    settings.legacyFolder = !settings.defaultFolders[2].empty() ? settings.defaultFolders[2] : settings.defaultFolders[0];
    server::saveSettings(settings);
    accept();
}

}  // namespace app
