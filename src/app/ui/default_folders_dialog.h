#pragma once
// "Default folders": the seven starting folders of the pickers, stored in the settings file.

#include <QDialog>

#include <array>
#include <functional>

#include "server/app_settings.h"

class QLineEdit;

namespace app {

// Asks the user for a folder (title, starting folder); empty when cancelled. The platform
// folder picker unless a test replaces it.
using FolderPicker = std::function<QString(QWidget* owner, const QString& title, const QString& start)>;
FolderPicker& CurrentFolderPicker();

class DefaultFoldersDialog : public QDialog {
public:
    explicit DefaultFoldersDialog(QWidget* owner);

private:
    void Browse(int row);
    void PressOk();

    std::array<QLineEdit*, server::DefaultFolderCount> edits_{};
};

}  // namespace app
