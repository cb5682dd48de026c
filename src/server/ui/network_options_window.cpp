/*
 * A fixed-size, unscaled dialog that edits CurrentServerAddress: it is filled from the current
 * address, and PressOk writes the new host and port back only when both pass the checks; Cancel
 * leaves the address as it was.
 */
#include "server/ui/network_options_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/message_box.h"
#include "platform/ui/controls.h"
#include "server/server_address.h"

namespace server {

using platform::PlaceControl;

NetworkOptionsWindow::NetworkOptionsWindow(QWidget* owner) : QDialog(owner) {
    setObjectName("NetworkOptionsWindowClass_WIC_BTN");
    setWindowTitle("Network Options");
    setFixedSize(370, 130);
    setFont(platform::DialogFont());
    const ServerAddress& address = CurrentServerAddress();

    PlaceControl(new QLabel("Server IP / Host:", this), 0, 20, 20, 120, 20);
    hostEdit_ = PlaceControl(new QLineEdit(QString::fromStdString(address.serverHost), this), 1201, 150, 18, 200, 22);
    PlaceControl(new QLabel("Port:", this), 0, 20, 54, 120, 20);
    portEdit_ = PlaceControl(new QLineEdit(QString::number(address.serverPort), this), 1202, 150, 52, 100, 22);
    auto* ok = PlaceControl(new QPushButton("OK", this), 1203, 150, 86, 80, 26);
    auto* cancel = PlaceControl(new QPushButton("Cancel", this), 1204, 240, 86, 80, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { PressOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void NetworkOptionsWindow::PressOk() {
    const std::string host = hostEdit_->text().toStdString();
    // Only leading digits count, so "8080x" gives 8080, and an empty or non-numeric field gives 0,
    // which the range check refuses.
    const int port = LeadingPortNumber(portEdit_->text().toStdString());
    // The host is taken as typed; only emptiness is checked here.
    if (host.empty() || port < 1 || port > 65535) {
        platform::ShowMessage(this, "Invalid IP/Port", "Options", platform::MessageIcon::Warning);
        return;
    }
    // Changes only the in-memory address; an open connection is untouched, and the next login
    // press reads the new value.
    CurrentServerAddress() = {host, port};
    accept();
}

void openNetworkOptions(QWidget* owner) {
    NetworkOptionsWindow window(owner);
    window.exec();
}

}  // namespace server
