#pragma once
// `quorvel routine batch ...`, dispatched from the routine command.

#include <string>
#include <vector>

namespace cli {

// args: the words after "routine" (starting with "batch").
int RunRoutineBatch(const std::vector<std::string>& args);

}  // namespace cli
