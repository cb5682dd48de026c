#pragma once
// The unsaved-changes flag and the current session file, shown in the main window's title.

#include <functional>
#include <string>

namespace volume {

struct Document {
    bool stateModified = false;
    std::string currentSaveFilePath;  // empty when no session file is current
    std::string currentSaveFileName;  // last path component of currentSaveFilePath
};

Document& CurrentDocument();

// "QuorvelAIBridge", or "QuorvelAIBridge - <file>" with "*" appended while modified.
std::string MainTitle(const Document& doc);

void setCurrentSaveFile(const std::string& path);
// Hands the recomputed title to the main window's hook (if one is installed).
void updateMainTitle();
void SetMainTitleHook(std::function<void(const std::string&)> hook);
// Raises stateModified and refreshes the title.
void MarkModified();
// Clears stateModified and refreshes the title (after a save, a load, a new volume).
void ClearModified();

}  // namespace volume
