/*
 * Keeps one process-wide Document and turns its file name and modified flag into the main title,
 * which it hands to an installed hook.
 */
#include "volume/document.h"

namespace volume {
namespace {
std::function<void(const std::string&)> titleHook;
}

Document& CurrentDocument() {
    static Document doc;
    return doc;
}

std::string MainTitle(const Document& doc) {
    std::string title = "QuorvelAIBridge";
    // Without a current file the title stays plain, and the modified star is not shown either.
    if (!doc.currentSaveFileName.empty()) {
        title += " - " + doc.currentSaveFileName;
        if (doc.stateModified) title += "*";
    }
    return title;
}

void setCurrentSaveFile(const std::string& path) {
    Document& doc = CurrentDocument();
    doc.currentSaveFilePath = path;
    // Both slash kinds split the path, so "a\b/c.q" yields "c.q" and a path with no separator is
    // kept whole.
    const size_t slash = path.find_last_of("/\\");
    doc.currentSaveFileName = slash == std::string::npos ? path : path.substr(slash + 1);
}

void updateMainTitle() {
    // With no hook installed, the title is neither computed nor delivered.
    if (titleHook) titleHook(MainTitle(CurrentDocument()));
}

void SetMainTitleHook(std::function<void(const std::string&)> hook) { titleHook = std::move(hook); }

void MarkModified() {
    CurrentDocument().stateModified = true;
    updateMainTitle();
}

void ClearModified() {
    CurrentDocument().stateModified = false;
    updateMainTitle();
}

}  // namespace volume
