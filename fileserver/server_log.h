#pragma once
// One line per operation on stdout: time, peer, user, what happened.

#include <string>

namespace fileserver {

void LogLine(const std::string& peer, const std::string& user, const std::string& text);

}  // namespace fileserver
