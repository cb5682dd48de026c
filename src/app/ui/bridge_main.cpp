// Entry of the desktop application: `quorvel_bridge [--server HOST:PORT]`.

#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>

#include "app/ui/main_window.h"
#include "app/ui/window_plugins.h"
#include "platform/ui/qt_message_presenter.h"
#include "server/server_address.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The parsed list is read as QStrings and converted to std::string only for the address
    // parser.
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--server" && i + 1 < args.size()) {
            // A valid address is written into the shared CurrentServerAddress; a bad one ends the
            // program with status 2 before any window opens.
            if (!server::ParseServerAddress(args[++i].toStdString(), server::CurrentServerAddress())) {
                std::fprintf(stderr, "quorvel_bridge: --server takes HOST:PORT with a port in 1..65535\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: quorvel_bridge [--server HOST:PORT]\n");
            return 2;
        }
    }
    // Installed before the window is built, so messages raised during login already go through the
    // Qt presenter.
    platform::SetMessagePresenter(std::make_shared<platform::QtMessagePresenter>());
    app::InstallAllPlugins();

    app::MainWindow mainWindow;
    // When the login is not completed, main returns 0 without starting the event loop.
    if (!mainWindow.StartUp()) return 0;
    mainWindow.show();
    return app.exec();
}
