#pragma once
// Message boxes of the desktop application.

#include "platform/message_box.h"

namespace platform {

class QtMessagePresenter : public MessagePresenter {
public:
    void Show(WindowHandle owner, const std::string& text, const std::string& caption, MessageIcon icon) override;
    bool AskYesNo(WindowHandle owner, const std::string& text, const std::string& caption, MessageIcon icon) override;
};

}  // namespace platform
