/*
 * Saves the session to the document's current save file when the shortcut applies, reports a
 * failed save in a message box, and updates the main title either way.
 */
#include "viewer/save_shortcut.h"

#include "platform/message_box.h"
#include "session/session_file.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace viewer {

bool SaveToCurrentFile() {
    const volume::Document& doc = volume::CurrentDocument();
    if (doc.currentSaveFilePath.empty() || !doc.stateModified || !volume::CurrentVolume().IsLoaded()) return false;
    const session::SessionResult r = session::SaveSession(doc.currentSaveFilePath);
    if (!r.ok) platform::ShowMessage(nullptr, r.message, "Error", platform::MessageIcon::Error);
    volume::updateMainTitle();
    // True after any save attempt, whether or not it succeeded.
    return true;
}

}  // namespace viewer
