/*
 * Keeps the list of routine files in the Saves folder and creates new ones. RefreshRoutineFileList
 * rebuilds RoutineFileList() from the folder and loads its first entry. CreateRoutineFile checks
 * the typed name, writes a placeholder file only if none exists, refreshes the list, and then
 * points the selection at the named file.
 */
#include "routine/routine_folder.h"

#include <algorithm>
#include <filesystem>

#include "platform/durable_file.h"
#include "routine/auto_routine.h"
#include "routine/routine_file.h"

namespace routine {
namespace {

namespace fs = std::filesystem;

bool HasRoutineExtension(const std::string& name) {
    // The comparison ignores case, so "A.ASD" counts as a routine file. Names shorter than four
    // characters cannot end in ".asd".
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".asd";
}

}  // namespace

std::string RoutineFolder() { return "Saves"; }

void RefreshRoutineFileList() {
    RoutineFiles& files = RoutineFileList();
    files.names.clear();
    std::error_code ec;
    // A folder that is missing or unreadable sets ec and yields an empty list, with no exception
    // thrown.
    for (fs::directory_iterator it(RoutineFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (HasRoutineExtension(name) && it->is_regular_file(ec)) files.names.push_back(name);
    }
    if (files.names.empty()) {
        files.selectedRoutine = -1;
        files.routineFileName.clear();
        return;
    }
    files.selectedRoutine = 0;
    files.routineFileName = files.names.front();
    // Loads the routine for the first file only; other files are not read here.
    LoadRoutineFile();
}

bool CreateRoutineFile(const std::string& typedName) {
    std::string name = typedName.substr(0, MaxRoutineNameLength);
    if (name.empty()) return false;
    // A name made only of dots, such as "..", would refer to the folder itself or its parent.
    if (name.find('/') != std::string::npos || name.find_first_not_of('.') == std::string::npos) return false;
    if (name.find(".asd") == std::string::npos) name += ".asd";
    std::error_code ec;
    fs::create_directories(RoutineFolder(), ec);
    // An existing routine of that name is selected, never replaced by an empty one: a name typed
    // again must not wipe a protocol without a word.
    const std::string path = RoutineFolder() + "/" + name;
    if (!fs::exists(path, ec)) {
        const char zeros[8] = {};
        if (platform::WriteFileDurably(path, zeros, sizeof zeros, RoutineFileMode) != 0) return false;
    }
    // The refresh loads the first listed file into the routine. The code below only changes the
    // selection and does not reload.
    RefreshRoutineFileList();
    RoutineFiles& files = RoutineFileList();
    const auto found = std::find(files.names.begin(), files.names.end(), name);
    if (found != files.names.end()) {
        files.selectedRoutine = int32_t(found - files.names.begin());
        files.routineFileName = name;
    }
    return true;
}

}  // namespace routine
