/*
 * Checks names from a server listing before they become local paths: IsPlainFileName applies the
 * rules, LocalPathForListedName joins an accepted name to the folder, and Printable makes a
 * refused name fit in the error message.
 */
#include "server/listed_name.h"

namespace server {
namespace {

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The name as it can be shown in a message: control characters would garble the text.
std::string Printable(std::string name) {
    for (char& c : name)
        if (IsControl(c)) c = '?';
    return name;
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
    // A leading dot also refuses "." and ".." themselves.
    if (name.empty() || name.size() > 255 || name[0] == '.' || name.find("..") != std::string::npos) return false;
    for (const char c : name)
        if (IsControl(c)) return false;
    return name.find_first_of("\"*/:<>?\\|") == std::string::npos;
}

bool LocalPathForListedName(const std::string& folder, const std::string& listedName, std::string& path,
                            std::string& message) {
    if (!IsPlainFileName(listedName)) {
        message = "Refused the server's file name \"" + Printable(listedName) + "\": it is not a plain file name";
        return false;
    }
    // Adds a slash only when needed: "dl" with "a.txt" gives "dl/a.txt", "dl/" gives the same, and
    // an empty folder gives just "a.txt".
    path = folder.empty() || folder.back() == '/' ? folder + listedName : folder + "/" + listedName;
    return true;
}

}  // namespace server
