#pragma once
// The question asked before unsaved edits would be lost: loading another series, image folder
// or session, or quitting.

#include "platform/message_box.h"

namespace shell {

// True when the main window's title shows unsaved changes (a current session file, modified).
bool HasUnsavedChanges();

// True when nothing unsaved would be lost, or the user agreed to discard it. The question's
// default answer is No.
bool ConfirmDiscardUnsaved(platform::WindowHandle owner);

}  // namespace shell
