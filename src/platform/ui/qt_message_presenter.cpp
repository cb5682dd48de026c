/*
 * Shows platform messages as modal Qt message boxes. Both presenter calls go through Run, which
 * builds the box from the mapped icon, caption, text, buttons and owner, then blocks in exec()
 * until the box closes.
 */
#include "platform/ui/qt_message_presenter.h"

#include <QMessageBox>
#include <QWidget>

namespace platform {
namespace {

QMessageBox::Icon ToQt(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

int Run(WindowHandle owner, const std::string& text, const std::string& caption, MessageIcon icon,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    // A null owner gives a box with no parent widget.
    QMessageBox box(ToQt(icon), QString::fromStdString(caption), QString::fromStdString(text), buttons,
                    static_cast<QWidget*>(owner));
    // A fixed objectName lets the box be found by name.
    box.setObjectName("MessageBox");
    box.setDefaultButton(defaultButton);
    // exec() returns the standard button that closed the box.
    return box.exec();
}

}  // namespace

void QtMessagePresenter::Show(WindowHandle owner, const std::string& text, const std::string& caption,
                              MessageIcon icon) {
    // Show ignores the result; it only waits for the box to close.
    Run(owner, text, caption, icon, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtMessagePresenter::AskYesNo(WindowHandle owner, const std::string& text, const std::string& caption,
                                  MessageIcon icon) {
    // Every question guards something that cannot be undone (overwrite, delete, discard), so
    // Enter answers No.
    return Run(owner, text, caption, icon, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace platform
