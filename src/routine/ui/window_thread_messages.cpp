/*
 * While a MessagesOnWindowThread object lives, message boxes are routed to the application thread.
 * Its constructor installs a wrapper presenter and remembers the previous one. The wrapper runs
 * each Show or AskYesNo of that previous presenter on qApp's thread and waits for it, and the
 * destructor reinstalls the previous presenter.
 */
#include "routine/ui/window_thread_messages.h"

#include <QApplication>

#include "platform/ui/window_thread.h"

namespace routine::ui {

namespace {

class WindowThreadPresenter : public platform::MessagePresenter {
public:
    // The presenter that shows the boxes; set right after installing (no worker runs yet).
    std::shared_ptr<platform::MessagePresenter> shown;

    void Show(platform::WindowHandle owner, const std::string& text, const std::string& caption,
              platform::MessageIcon icon) override {
        // Capturing the arguments by reference holds because RunOnThreadOfAndWait blocks until the
        // lambda has run.
        platform::RunOnThreadOfAndWait(qApp, [&] { shown->Show(owner, text, caption, icon); });
    }
    bool AskYesNo(platform::WindowHandle owner, const std::string& text, const std::string& caption,
                  platform::MessageIcon icon) override {
        bool answer = false;
        platform::RunOnThreadOfAndWait(qApp, [&] { answer = shown->AskYesNo(owner, text, caption, icon); });
        return answer;
    }
};

}  // namespace

MessagesOnWindowThread::MessagesOnWindowThread() {
    const auto wrapper = std::make_shared<WindowThreadPresenter>();
    previous_ = platform::SetMessagePresenter(wrapper);
    wrapper->shown = previous_;
}

MessagesOnWindowThread::~MessagesOnWindowThread() { platform::SetMessagePresenter(previous_); }

}  // namespace routine::ui
