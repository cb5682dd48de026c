#pragma once
// Answering the application's modal dialog from a test, once the dialog is on screen: one closed
// before the X server has mapped it draws a BadMatch on Qt's deferred focus request.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace testing_support {

// Polls the event loop until the active modal dialog is exposed, then hands it to `answer`.
// Bounded, so a dialog that never comes stops the polling instead of spinning for ever.
inline void WhenModalShown(std::function<void(QWidget*)> answer, int polls = 3000) {
    QTimer::singleShot(10, [answer = std::move(answer), polls]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->windowHandle() && modal->windowHandle()->isExposed()) return answer(modal);
        if (polls > 0) WhenModalShown(std::move(answer), polls - 1);
    });
}

}  // namespace testing_support
