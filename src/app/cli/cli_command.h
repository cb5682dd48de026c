#pragma once
// Subcommands of the `quorvel` command line. Each subsystem's commands live in their own file
// and register themselves with a static CliRegistration, so adding one edits no shared table.

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// args: the words after the command name. Returns the process exit status.
using CliHandler = int (*)(const std::vector<std::string>& args);

struct CliCommand {
    std::string name;   // first word, e.g. "session"
    std::string usage;  // lines for --help, each starting with the command name
    CliHandler run;
};

struct CliRegistration {
    CliRegistration(std::string name, std::string usage, CliHandler run);
};

const std::vector<CliCommand>& RegisteredCommands();

// Prints "quorvel: <message>" on stderr and returns 1.
int Fail(const std::string& message);
// The same for words that cannot be run as given (unknown options, bad values); returns 2.
int UsageError(const std::string& message);

// A whole decimal number, optionally negative, within [low, high]; nothing else in the text.
bool ParseInteger(const std::string& text, int32_t low, int32_t high, int32_t& value);

}  // namespace cli
