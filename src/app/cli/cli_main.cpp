// Entry of the `quorvel` command line: dispatches to the registered subcommands.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli/cli_command.h"

namespace cli {
namespace {
// The list lives in a function-local static so it is constructed on first use; each subcommand
// file registers from a namespace-scope CliRegistration during static initialisation, possibly
// before a namespace-scope vector in this file would exist.
std::vector<CliCommand>& Registry() {
    static std::vector<CliCommand> commands;
    return commands;
}
}  // namespace

// Registration happens before main runs, and the order across files is not fixed, which is why
// PrintHelp sorts a copy by name.
CliRegistration::CliRegistration(std::string name, std::string usage, CliHandler run) {
    Registry().push_back({std::move(name), std::move(usage), run});
}

const std::vector<CliCommand>& RegisteredCommands() { return Registry(); }

// Prints with the "quorvel: " prefix and always returns 1; UsageError prints the same way but
// returns 2.
int Fail(const std::string& message) {
    std::fprintf(stderr, "quorvel: %s\n", message.c_str());
    return 1;
}

int UsageError(const std::string& message) {
    Fail(message);
    return 2;
}

// Accepts only an optional '-' followed by at least one digit: "-5" passes, while "-", "", " 5"
// and "+5" fail. Values beyond long long set errno to ERANGE, and values outside [low, high] fail
// too; on any failure value is left unchanged.
bool ParseInteger(const std::string& text, int32_t low, int32_t high, int32_t& value) {
    // strtoll alone would also take leading spaces and a plus sign.
    const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == sign || text.find_first_not_of("0123456789", sign) != std::string::npos) return false;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || v < low || v > high) return false;
    value = int32_t(v);
    return true;
}

}  // namespace cli

namespace {
void PrintHelp() {
    std::printf("quorvel: medical volume segmentation tools without a screen\n\nUsage:\n");
    std::printf("  quorvel --help\n");
    // A copy, not a reference, so sorting leaves the registry in registration order.
    auto commands = cli::RegisteredCommands();
    std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& c : commands) {
        size_t start = 0;
        // A usage may hold several lines separated by '\n', and each gets its own "  quorvel "
        // prefix. For "a\nb", end is 1 and "a" is printed; then start is 2 and find returns npos,
        // so substr takes the rest, "b", and the loop breaks.
        while (start < c.usage.size()) {
            const size_t end = c.usage.find('\n', start);
            std::printf("  quorvel %s\n", c.usage.substr(start, end - start).c_str());
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // With no arguments the help is printed but the exit status is 2, as for a usage error; an
    // explicit help request exits 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp();
        return args.empty() ? 2 : 0;
    }
    // The first command with a matching name runs, so a duplicate name registered later is never
    // reached; the handler gets the arguments after the command name.
    for (const auto& c : cli::RegisteredCommands())
        if (c.name == args[0]) return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
    std::fprintf(stderr, "quorvel: unknown command '%s' (see quorvel --help)\n", args[0].c_str());
    return 2;
}
