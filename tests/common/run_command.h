#pragma once
// Runs one of the project's programs and captures what it printed.

#include <string>
#include <vector>

namespace testing_support {

struct CommandResult {
    int exitCode = -1;
    std::string out, err;
};

// Path of a built program: $QUORVEL_BIN/<name>.
std::string ProgramPath(const std::string& name);

// Runs the program with arguments (no shell), optionally feeding `input` on stdin.
CommandResult RunProgram(const std::string& name, const std::vector<std::string>& args, const std::string& input = {});

}  // namespace testing_support
