// quorvel_fileserver: serves per-user session files over the workstation's file protocol,
// and administers its accounts.
//   quorvel_fileserver --data DIR [--host H] [--port P] [limits]     serve
//   quorvel_fileserver --data DIR adduser|passwd NAME                 password read from stdin
//   quorvel_fileserver --data DIR deluser NAME | users

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "account_store.h"
#include "connection.h"
#include "login_guard.h"
#include "platform/durable_file.h"
#include "platform/number_text.h"
#include "server_config.h"
#include "server_log.h"
#include "user_storage.h"

namespace {

using fileserver::ServerConfig;

// Printed to stdout for --help and to stderr before a command-line error; the bracketed defaults
// restate the initializers in ServerConfig, so the two change together.
const char* const Usage =
    "usage: quorvel_fileserver --data DIR [--host H] [--port P] [limits]\n"
    "       quorvel_fileserver --data DIR adduser NAME    (password read from stdin)\n"
    "       quorvel_fileserver --data DIR passwd NAME     (password read from stdin)\n"
    "       quorvel_fileserver --data DIR deluser NAME\n"
    "       quorvel_fileserver --data DIR users\n"
    "\n"
    "Limits (default in brackets):\n"
    "  --max-file-bytes N         largest file a user may store [8 GiB]\n"
    "  --max-user-bytes N         space per user [64 GiB]\n"
    "  --max-clients N            connections at once [256]\n"
    "  --max-per-address N        connections at once from one address [64]\n"
    "  --login-timeout SECONDS    a connection that has not logged in by then is closed [10];\n"
    "                             logged-in connections are never closed for idleness (TCP\n"
    "                             keepalive finds peers that are gone)\n"
    "  --send-timeout SECONDS     a peer that takes no data this long is dropped [300]\n"
    "  --login-failures N         failed logins after which a connection is closed [3]\n"
    "  --free-failures-account N  failed logins per account before back-off starts [2]\n"
    "  --free-failures-address N  failed logins per address before back-off starts [5]\n"
    "  --login-backoff-ms MS      back-off after the free failures: for this long, doubled with\n"
    "                             each further failure, logins to that account or from that\n"
    "                             address are refused without a password check [1000]; 0 = off\n"
    "  --login-backoff-max-ms MS  longest back-off [30000]; also the longest a login waits while\n"
    "                             its address has password checks running (two at a time, one\n"
    "                             once the address has failed)\n"
    "Failed logins are forgotten 15 minutes after the last one; a good login clears its\n"
    "account's count. Files are stored 0600 in folders 0700 under DIR.\n";

// Prints the message on stderr after the program name and returns 1, so callers can end main with
// return Fail(...).
int Fail(const std::string& message) {
    std::fprintf(stderr, "quorvel_fileserver: %s\n", message.c_str());
    return 1;
}

// True only when text parses as an unsigned number inside [min, max]; for example "70000" parses
// but fails the --port maximum of 65535.
bool ParseNumber(const std::string& text, uint64_t& value, uint64_t min, uint64_t max) {
    return platform::ParseUnsigned(text, value) && value >= min && value <= max;
}

// The numeric options: name, range, and where the value goes.
struct NumberOption {
    const char* name;
    uint64_t min, max;
    // Writes an already range-checked value into its field; the casts to int and uint32_t keep
    // every bit because each option's maximum fits its target type.
    std::function<void(ServerConfig&, uint64_t)> store;
};

// Built once on first call and shared by every lookup in main; the byte limits stop at UINT64_MAX
// >> 1.
const std::vector<NumberOption>& NumberOptions() {
    static const std::vector<NumberOption> options = {
        {"--port", 0, 65535, [](ServerConfig& c, uint64_t v) { c.port = int(v); }},
        {"--max-file-bytes", 0, UINT64_MAX >> 1, [](ServerConfig& c, uint64_t v) { c.maxFileBytes = v; }},
        {"--max-user-bytes", 0, UINT64_MAX >> 1, [](ServerConfig& c, uint64_t v) { c.maxUserBytes = v; }},
        {"--max-clients", 1, 10000, [](ServerConfig& c, uint64_t v) { c.maxClients = int(v); }},
        {"--max-per-address", 1, 10000, [](ServerConfig& c, uint64_t v) { c.maxClientsPerAddress = int(v); }},
        {"--login-timeout", 1, 3600, [](ServerConfig& c, uint64_t v) { c.loginTimeoutSeconds = int(v); }},
        {"--send-timeout", 1, 86400, [](ServerConfig& c, uint64_t v) { c.sendTimeoutSeconds = int(v); }},
        {"--login-failures", 1, 1000, [](ServerConfig& c, uint64_t v) { c.loginFailuresPerConnection = int(v); }},
        {"--free-failures-account", 0, 1000, [](ServerConfig& c, uint64_t v) { c.freeLoginFailuresPerAccount = uint32_t(v); }},
        {"--free-failures-address", 0, 1000, [](ServerConfig& c, uint64_t v) { c.freeLoginFailuresPerAddress = uint32_t(v); }},
        {"--login-backoff-ms", 0, 3600000, [](ServerConfig& c, uint64_t v) { c.loginBackoffMs = uint32_t(v); }},
        {"--login-backoff-max-ms", 100, 3600000, [](ServerConfig& c, uint64_t v) { c.loginBackoffMaxMs = uint32_t(v); }},
    };
    return options;
}

// getline drops the newline; the loop also strips a trailing carriage return, so "secret\r\n"
// becomes "secret". End of input gives an empty string, which is passed on as the password.
std::string ReadPassword() {
    std::string password;
    std::getline(std::cin, password);
    while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) password.pop_back();
    return password;
}

// Numeric host text without port, the key for per-address connection slots and login back-off; a
// family other than IPv4 or IPv6 yields "?", so all such peers share one key.
std::string HostText(const sockaddr_storage& address) {
    char host[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, host, sizeof host);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, host, sizeof host);
    return host;
}

std::string PeerText(const sockaddr_storage& address) {
    int port = 0;
    if (address.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    else if (address.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return HostText(address) + ":" + std::to_string(port);
}

// Connections per client address, so that one address cannot take every slot.
class AddressSlots {
public:
    explicit AddressSlots(int perAddress) : perAddress_(perAddress) {}
    // A new host gets a zero entry from operator[] and, since perAddress_ is at least 1, is
    // admitted and counted, so a refused Take never leaves a zero entry behind.
    bool Take(const std::string& host) {
        const std::lock_guard<std::mutex> lock(mutex_);
        int& used = used_[host];
        if (used >= perAddress_) return false;
        ++used;
        return true;
    }
    // Pairs with one successful Take; the entry is erased when its count reaches zero, so the map
    // holds only hosts with connections open.
    void Give(const std::string& host) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (--used_[host] <= 0) used_.erase(host);
    }

private:
    const int perAddress_;
    std::mutex mutex_;
    std::unordered_map<std::string, int> used_;
};

// Tries the addresses getaddrinfo returns, in order, and keeps the first socket that binds and
// listens; returns -1 when lookup fails or none works. boundPort gets the port actually bound,
// which differs from config.port when that is 0.
int OpenListener(const ServerConfig& config, int& boundPort) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(config.host.c_str(), std::to_string(config.port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        // Lets a restarted server bind the port while connections from the previous run linger in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 128) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Reads the kernel-chosen port back for --port 0; any family other than IPv6 is read as IPv4.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                            : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return fd;
}

// Returns only when setup fails; once listening it accepts for ever and hands each accepted socket
// to its own detached thread.
int Serve(const ServerConfig& config, fileserver::AccountStore& accounts) {
    // Static, like the guard and slot table below, so the detached threads can use it without
    // capturing it; it refers to main's config, which stays alive because Serve never returns once
    // listening.
    static fileserver::UserStorage storage(config);
    std::string error;
    if (!storage.Prepare(error)) return Fail(error);
    int port = 0;
    const int listener = OpenListener(config, port);
    if (listener < 0) return Fail("cannot listen on " + config.host + ":" + std::to_string(config.port));
    std::printf("quorvel_fileserver: listening on %s:%d\n", config.host.c_str(), port);
    std::fflush(stdout);

    // Live connection threads. Only this loop increments it, after the capacity check, so it
    // cannot exceed maxClients even though threads decrement it concurrently.
    static std::atomic<int> active{0};
    static fileserver::LoginGuard logins(config);
    static AddressSlots perAddress(config.maxClientsPerAddress);
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) usleep(100000);  // out of descriptors: let others finish
            // Any other accept failure is retried at once.
            continue;
        }
        const std::string peer = PeerText(address);
        const std::string host = HostText(address);
        // A refused socket is closed without a reply; LogLine prints the empty user as "-".
        if (active.load() >= config.maxClients) {
            fileserver::LogLine(peer, "", "refused: too many clients");
            close(fd);
            continue;
        }
        // From here on the slot must be given back on every path: by the thread when the
        // connection ends, or in the catch below.
        if (!perAddress.Take(host)) {
            fileserver::LogLine(peer, "", "refused: too many connections from this address");
            close(fd);
            continue;
        }
        // A client that stops reading cannot hold a thread for ever.
        timeval timeout{config.sendTimeoutSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        int one = 1;
        // Disables Nagle's algorithm so small protocol replies go out at once instead of waiting
        // to be merged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Counted before the thread exists so that its decrement can never run first.
        ++active;
        try {
            // The thread copies fd, peer and host, but holds accounts by reference to main's
            // object, which lives as long as serving does; ServeConnection closes fd, after which
            // the thread releases its slot and count.
            std::thread([fd, peer, host, &accounts] {
                fileserver::ServeConnection(fd, peer, host, {accounts, storage, logins});
                perAddress.Give(host);
                --active;
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: refuse this client, keep serving the others.
            perAddress.Give(host);
            --active;
            fileserver::LogLine(peer, "", "refused: cannot start a thread");
            close(fd);
        }
    }
}

}  // namespace

// Reads options in any order and keeps the other words as a command; with no command it serves,
// otherwise it runs one account command against the data folder and exits.
int main(int argc, char** argv) {
    // Writing to a peer that has gone would otherwise raise SIGPIPE and end the whole process;
    // ignored, the write fails with EPIPE in that connection alone.
    signal(SIGPIPE, SIG_IGN);
    ServerConfig config;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last has no value, so it matches none of the valued branches and ends in
        // the "unknown or incomplete option" error.
        const bool hasValue = i + 1 < argc;
        uint64_t number = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--data" && hasValue) {
            config.dataDir = argv[++i];
        } else if (arg == "--host" && hasValue) {
            config.host = argv[++i];
        } else if (const auto option = std::find_if(NumberOptions().begin(), NumberOptions().end(),
                                                    [&arg](const NumberOption& o) { return arg == o.name; });
                   option != NumberOptions().end() && hasValue) {
            // Out of range ends the run; for example --max-clients 0 gives "--max-clients takes a
            // number 1..10000".
            if (!ParseNumber(argv[++i], number, option->min, option->max))
                return Fail(arg + " takes a number " + std::to_string(option->min) + ".." + std::to_string(option->max));
            option->store(config, number);
        } else if (arg.rfind("--", 0) == 0) {
            std::fputs(Usage, stderr);
            return Fail("unknown or incomplete option " + arg);
        } else {
            words.push_back(arg);
        }
    }
    if (config.dataDir.empty()) {
        std::fputs(Usage, stderr);
        return Fail("--data DIR is required");
    }
    // The folder is created before the account database inside it is opened, for serving and
    // account commands alike.
    if (const int error = platform::CreateFolders(config.dataDir, platform::PrivateFolderMode); error != 0)
        return Fail("cannot create the data folder " + config.dataDir + ": " + std::strerror(error));
    fileserver::AccountStore accounts;
    std::string error;
    if (!accounts.Open((std::filesystem::path(config.dataDir) / "accounts.sqlite").string(), error)) return Fail(error);

    if (words.empty()) return Serve(config, accounts);
    const std::string& command = words[0];
    // Only "users" takes no name; it prints one "ID name" line per account.
    if (command == "users" && words.size() == 1) {
        for (const auto& user : accounts.Users()) std::printf("%lld %s\n", static_cast<long long>(user.id), user.name.c_str());
        return 0;
    }
    // Every other command takes exactly one name.
    if (words.size() != 2) {
        std::fputs(Usage, stderr);
        return Fail("unknown command");
    }
    const std::string& name = words[1];
    if (command == "adduser") {
        // The password is one line of stdin, which keeps it out of the process's argument list.
        const auto account = accounts.AddUser(name, ReadPassword(), error);
        if (!account) return Fail(error);
        std::printf("added user %s (ID %lld)\n", name.c_str(), static_cast<long long>(account->id));
        return 0;
    }
    if (command == "passwd") {
        if (!accounts.SetPassword(name, ReadPassword(), error)) return Fail(error);
        std::printf("password of %s changed\n", name.c_str());
        return 0;
    }
    if (command == "deluser") {
        const auto account = accounts.DeleteUser(name, error);
        if (!account) return Fail(error);
        // The deleted account's ID locates the folder to remove; a temporary UserStorage suffices,
        // without Prepare.
        fileserver::UserStorage(config).RemoveUserFolder(account->id);
        std::printf("deleted user %s and their files\n", name.c_str());
        return 0;
    }
    std::fputs(Usage, stderr);
    return Fail("unknown command " + command);
}
