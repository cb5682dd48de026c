// Entry of the desktop application.

#include <QApplication>
#include <QMainWindow>

#include <memory>

#include "platform/ui/qt_message_presenter.h"
#include "volume/document.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::SetMessagePresenter(std::make_shared<platform::QtMessagePresenter>());

    QMainWindow mainWindow;
    mainWindow.setObjectName("QuorvelAIBridge");
    mainWindow.resize(1080, 720);
    volume::SetMainTitleHook([&mainWindow](const std::string& title) {
        mainWindow.setWindowTitle(QString::fromStdString(title));
    });
    volume::updateMainTitle();
    mainWindow.show();
    return app.exec();
}
