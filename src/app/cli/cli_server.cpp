// `quorvel server ...`: file transfers with the file server from the command line.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/cli_command.h"
#include "server/file_server_client.h"
#include "server/server_address.h"

namespace {

// Without --host and --port, the client connects to the local machine on the default server port.
struct Options {
    std::string host = "127.0.0.1";
    int port = server::DefaultServerPort;
    std::string user;
    std::vector<std::string> words;  // operation and its operands
};

// The password comes from QUORVEL_PASSWORD, else from the first line of stdin.
std::string Password() {
    // The variable is used whenever it is set, and stdin is read only when it is not. A trailing
    // '\r' from CRLF input is removed, so "secret\r\n" gives "secret".
    if (const char* fromEnvironment = std::getenv("QUORVEL_PASSWORD")) return fromEnvironment;
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Options may stand anywhere, and every other argument is collected in order as the operation and
// its operands.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--host" && hasValue) {
            options.host = args[++i];
        } else if (arg == "--port" && hasValue) {
            // Whatever LeadingPortNumber returns must lie within 1..65535, so a result below 1
            // also fails.
            options.port = server::LeadingPortNumber(args[++i]);
            if (options.port < 1 || options.port > 65535) {
                error = "--port takes a number 1..65535";
                return false;
            }
        } else if (arg == "--user" && hasValue) {
            options.user = args[++i];
        } else if (arg.rfind("--", 0) == 0) {
            error = "unknown or incomplete option " + arg;
            return false;
        } else {
            options.words.push_back(arg);
        }
    }
    // Success is an empty error, so the missing user is reported only after every argument has
    // been read.
    if (options.user.empty()) error = "--user ID is required";
    return error.empty();
}

int RunServer(const std::vector<std::string>& args) {
    Options options;
    std::string error;
    if (!ParseOptions(args, options, error)) return cli::Fail(error);
    const auto& w = options.words;
    const std::string operation = w.empty() ? "" : w[0];
    const size_t operands = w.empty() ? 0 : w.size() - 1;
    // The operand count must match exactly: "download NAME" without LOCAL is rejected before any
    // connection is made.
    const bool known = (operation == "list" && operands == 0) || (operation == "upload" && operands == 1) ||
                       (operation == "download" && operands == 2) || (operation == "rename" && operands == 2) ||
                       (operation == "erase" && operands == 1);
    if (!known) return cli::Fail("server: expected list, upload LOCAL, download NAME LOCAL, rename OLD NEW or erase NAME");

    server::FileServerClient client;
    std::string message;
    // Short-circuiting means the password is read only after the connection succeeds; the failing
    // call leaves its reason in message.
    if (!client.Connect(options.host, options.port, message) || !client.Login(options.user, Password(), message))
        return cli::Fail(message);
    bool ok = false;
    if (operation == "list") {
        std::vector<std::string> names;
        ok = client.ListFiles("", names, message);
        for (const auto& name : names) std::printf("%s\n", name.c_str());
    } else if (operation == "upload") {
        ok = client.UploadFile(w[1], "", {}, message);
    } else if (operation == "download") {
        ok = client.DownloadFile(w[1], w[2], {}, message);
    } else if (operation == "rename") {
        ok = client.RenameFile(w[1], w[2], message);
    } else {
        ok = client.EraseFile(w[1], message);
    }
    if (!ok) return cli::Fail(message);
    // A non-empty message from the successful call is printed to stdout.
    if (!message.empty()) std::printf("%s\n", message.c_str());
    return 0;
}

cli::CliRegistration registration(
    "server",
    "server list --user ID [--host H] [--port P]    (password from QUORVEL_PASSWORD or stdin)\n"
    "server upload LOCAL --user ID [--host H] [--port P]\n"
    "server download NAME LOCAL --user ID [--host H] [--port P]\n"
    "server rename OLD NEW --user ID [--host H] [--port P]\n"
    "server erase NAME --user ID [--host H] [--port P]",
    &RunServer);

}  // namespace
