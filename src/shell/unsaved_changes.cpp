/*
 * Detects unsaved edits and asks through a yes/no box before they would be lost.
 */
#include "shell/unsaved_changes.h"

#include "volume/document.h"

namespace shell {

bool HasUnsavedChanges() {
    const volume::Document& doc = volume::CurrentDocument();
    // A modified document without a session file name counts as having nothing to lose.
    return doc.stateModified && !doc.currentSaveFileName.empty();
}

bool ConfirmDiscardUnsaved(platform::WindowHandle owner) {
    if (!HasUnsavedChanges()) return true;
    return platform::AskYesNo(owner,
                              "The changes to " + volume::CurrentDocument().currentSaveFileName +
                                  " are not saved. Discard them?",
                              "Unsaved changes");
}

}  // namespace shell
