#pragma once
// Modal messages to the user. The desktop application installs a window implementation, the
// command line prints to stderr, and tests record what was shown and script the answers.

#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class MessageIcon { None, Information, Warning, Error, Question };

// Opaque owner window (a QWidget* in the desktop application); may be null.
using WindowHandle = void*;

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual void Show(WindowHandle owner, const std::string& text, const std::string& caption, MessageIcon icon) = 0;
    virtual bool AskYesNo(WindowHandle owner, const std::string& text, const std::string& caption, MessageIcon icon) = 0;
};

// Installs the presenter used from now on and returns the previous one. The default prints to
// stderr and answers "no" to questions.
std::shared_ptr<MessagePresenter> SetMessagePresenter(std::shared_ptr<MessagePresenter> presenter);

void ShowMessage(WindowHandle owner, const std::string& text, const std::string& caption,
                 MessageIcon icon = MessageIcon::None);
bool AskYesNo(WindowHandle owner, const std::string& text, const std::string& caption,
              MessageIcon icon = MessageIcon::Question);

class StderrMessagePresenter : public MessagePresenter {
public:
    void Show(WindowHandle, const std::string& text, const std::string& caption, MessageIcon) override;
    bool AskYesNo(WindowHandle, const std::string& text, const std::string& caption, MessageIcon) override;
};

// Keeps every message; questions take the queued answers in order, then "no".
class RecordingMessagePresenter : public MessagePresenter {
public:
    struct Entry {
        std::string text, caption;
        MessageIcon icon;
        bool question;
    };
    void Show(WindowHandle, const std::string& text, const std::string& caption, MessageIcon icon) override;
    bool AskYesNo(WindowHandle, const std::string& text, const std::string& caption, MessageIcon icon) override;

    std::vector<Entry> entries;
    std::vector<bool> answers;
};

}  // namespace platform
