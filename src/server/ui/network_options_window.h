#pragma once
// Small window that edits the server host and port held in memory for this run.

#include <QDialog>

class QLineEdit;

namespace server {

class NetworkOptionsWindow : public QDialog {
public:
    explicit NetworkOptionsWindow(QWidget* owner);

private:
    void PressOk();

    QLineEdit* hostEdit_;
    QLineEdit* portEdit_;
};

// Shows the window modally over `owner`.
void openNetworkOptions(QWidget* owner);

}  // namespace server
