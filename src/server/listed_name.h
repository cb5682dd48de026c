#pragma once
// Names that a server lists are untrusted: one becomes a local file name only when it is a plain
// file name, so a hostile server cannot make the client write outside the chosen folder.

#include <string>

namespace server {

// 1..255 bytes; not "." or ".." and no ".." anywhere; no path separator; no character the
// protocol replaces in server names; no control character; not hidden (temporary files and the
// user's configuration live under names that start with a dot).
bool IsPlainFileName(const std::string& name);

// The local path for downloading the listed name into `folder`. False with a message for the
// user when the name is not a plain file name (nothing may be written then).
bool LocalPathForListedName(const std::string& folder, const std::string& listedName, std::string& path,
                            std::string& message);

}  // namespace server
