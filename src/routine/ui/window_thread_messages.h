#pragma once
// While alive, message boxes asked for by a worker thread are shown by the window thread (the
// worker waits for the answer); boxes of the window thread itself are shown as before.

#include <memory>

#include "platform/message_box.h"

namespace routine::ui {

class MessagesOnWindowThread {
public:
    MessagesOnWindowThread();
    ~MessagesOnWindowThread();
    MessagesOnWindowThread(const MessagesOnWindowThread&) = delete;
    MessagesOnWindowThread& operator=(const MessagesOnWindowThread&) = delete;

private:
    std::shared_ptr<platform::MessagePresenter> previous_;
};

}  // namespace routine::ui
