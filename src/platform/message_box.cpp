/*
 * Sends message boxes and yes/no questions to one process-wide presenter that can be swapped at
 * run time. The default prints to stderr and answers every question no. The recording presenter
 * keeps each call and answers from a queue.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {
// Guards only reading and swapping the pointer. Get hands out a shared copy, so Show runs outside
// the lock and a presenter replaced during a call stays alive until that call returns.
std::mutex presenterMutex;
std::shared_ptr<MessagePresenter>& Current() {
    static std::shared_ptr<MessagePresenter> presenter = std::make_shared<StderrMessagePresenter>();
    return presenter;
}
std::shared_ptr<MessagePresenter> Get() {
    std::lock_guard lock(presenterMutex);
    return Current();
}
}  // namespace

std::shared_ptr<MessagePresenter> SetMessagePresenter(std::shared_ptr<MessagePresenter> presenter) {
    std::lock_guard lock(presenterMutex);
    auto previous = Current();
    // Null restores the stderr presenter, so Current is never empty; the previous one is returned
    // for the caller to put back.
    Current() = presenter ? std::move(presenter) : std::make_shared<StderrMessagePresenter>();
    return previous;
}

void ShowMessage(WindowHandle owner, const std::string& text, const std::string& caption, MessageIcon icon) {
    Get()->Show(owner, text, caption, icon);
}

bool AskYesNo(WindowHandle owner, const std::string& text, const std::string& caption, MessageIcon icon) {
    return Get()->AskYesNo(owner, text, caption, icon);
}

void StderrMessagePresenter::Show(WindowHandle, const std::string& text, const std::string& caption, MessageIcon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

bool StderrMessagePresenter::AskYesNo(WindowHandle, const std::string& text, const std::string& caption, MessageIcon) {
    std::fprintf(stderr, "%s: %s (answered no)\n", caption.c_str(), text.c_str());
    return false;
}

void RecordingMessagePresenter::Show(WindowHandle, const std::string& text, const std::string& caption,
                                     MessageIcon icon) {
    entries.push_back({text, caption, icon, false});
}

bool RecordingMessagePresenter::AskYesNo(WindowHandle, const std::string& text, const std::string& caption,
                                         MessageIcon icon) {
    entries.push_back({text, caption, icon, true});
    // Answers are used in order, first queued first; once none are left the question is still
    // recorded and answered no, like the stderr presenter.
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

}  // namespace platform
