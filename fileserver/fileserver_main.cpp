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

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "account_store.h"
#include "connection.h"
#include "server_config.h"
#include "server_log.h"
#include "user_storage.h"

namespace {

using fileserver::ServerConfig;

const char* const Usage =
    "usage: quorvel_fileserver --data DIR [--host H] [--port P] [--max-file-bytes N] [--max-user-bytes N]\n"
    "                          [--idle-timeout SECONDS] [--max-clients N]\n"
    "       quorvel_fileserver --data DIR adduser NAME    (password read from stdin)\n"
    "       quorvel_fileserver --data DIR passwd NAME     (password read from stdin)\n"
    "       quorvel_fileserver --data DIR deluser NAME\n"
    "       quorvel_fileserver --data DIR users\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "quorvel_fileserver: %s\n", message.c_str());
    return 1;
}

bool ParseNumber(const std::string& text, uint64_t& value, uint64_t min, uint64_t max) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) return false;
    value = std::stoull(text);
    return value >= min && value <= max;
}

std::string ReadPassword() {
    std::string password;
    std::getline(std::cin, password);
    while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) password.pop_back();
    return password;
}

std::string PeerText(const sockaddr_storage& address) {
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        port = ntohs(v6->sin6_port);
    }
    return std::string(host) + ":" + std::to_string(port);
}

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
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                            : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return fd;
}

int Serve(const ServerConfig& config, fileserver::AccountStore& accounts) {
    static fileserver::UserStorage storage(config);
    std::string error;
    if (!storage.Prepare(error)) return Fail(error);
    int port = 0;
    const int listener = OpenListener(config, port);
    if (listener < 0) return Fail("cannot listen on " + config.host + ":" + std::to_string(config.port));
    std::printf("quorvel_fileserver: listening on %s:%d\n", config.host.c_str(), port);
    std::fflush(stdout);

    static std::atomic<int> active{0};
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) usleep(100000);  // out of descriptors: let others finish
            continue;
        }
        const std::string peer = PeerText(address);
        if (active.load() >= config.maxClients) {
            fileserver::LogLine(peer, "", "refused: too many clients");
            close(fd);
            continue;
        }
        // Idle clients time out; a client that stops reading cannot hold a thread for ever.
        timeval timeout{config.idleTimeoutSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++active;
        try {
            std::thread([fd, peer, &accounts] {
                fileserver::ServeConnection(fd, peer, accounts, storage);
                --active;
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: refuse this client, keep serving the others.
            --active;
            fileserver::LogLine(peer, "", "refused: cannot start a thread");
            close(fd);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    ServerConfig config;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        uint64_t number = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--data" && hasValue) {
            config.dataDir = argv[++i];
        } else if (arg == "--host" && hasValue) {
            config.host = argv[++i];
        } else if (arg == "--port" && hasValue) {
            if (!ParseNumber(argv[++i], number, 0, 65535)) return Fail("--port takes a number 0..65535");
            config.port = int(number);
        } else if (arg == "--max-file-bytes" && hasValue) {
            if (!ParseNumber(argv[++i], number, 0, UINT64_MAX >> 1)) return Fail("--max-file-bytes takes a number");
            config.maxFileBytes = number;
        } else if (arg == "--max-user-bytes" && hasValue) {
            if (!ParseNumber(argv[++i], number, 0, UINT64_MAX >> 1)) return Fail("--max-user-bytes takes a number");
            config.maxUserBytes = number;
        } else if (arg == "--idle-timeout" && hasValue) {
            if (!ParseNumber(argv[++i], number, 1, 86400)) return Fail("--idle-timeout takes 1..86400 seconds");
            config.idleTimeoutSeconds = int(number);
        } else if (arg == "--max-clients" && hasValue) {
            if (!ParseNumber(argv[++i], number, 1, 10000)) return Fail("--max-clients takes 1..10000");
            config.maxClients = int(number);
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
    std::error_code ec;
    std::filesystem::create_directories(config.dataDir, ec);
    fileserver::AccountStore accounts;
    std::string error;
    if (!accounts.Open((std::filesystem::path(config.dataDir) / "accounts.sqlite").string(), error)) return Fail(error);

    if (words.empty()) return Serve(config, accounts);
    const std::string& command = words[0];
    if (command == "users" && words.size() == 1) {
        for (const auto& user : accounts.Users()) std::printf("%lld %s\n", static_cast<long long>(user.id), user.name.c_str());
        return 0;
    }
    if (words.size() != 2) {
        std::fputs(Usage, stderr);
        return Fail("unknown command");
    }
    const std::string& name = words[1];
    if (command == "adduser") {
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
        fileserver::UserStorage(config).RemoveUserFolder(account->id);
        std::printf("deleted user %s and their files\n", name.c_str());
        return 0;
    }
    std::fputs(Usage, stderr);
    return Fail("unknown command " + command);
}
