#pragma once
// Subcommands of the `quorvel` command line. Each subsystem's commands live in their own file
// and register themselves with a static CliRegistration, so adding one edits no shared table.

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

}  // namespace cli
