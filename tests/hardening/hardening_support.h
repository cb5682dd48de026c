#pragma once
// Helpers of the hardening tests: SHA-256 of files and texts, what a process holds, raw sockets
// from chosen loopback addresses, and listings as a user sees them.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/wire_packet.h"

namespace hardening {

// SHA-256 fed piece by piece, so big files are compared without holding two copies in memory.
class Sha256 {
public:
    Sha256() { crypto_hash_sha256_init(&state_); }
    void Update(const void* data, size_t size) {
        crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), size);
    }
    std::string Hex() {
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final(&state_, digest);
        char text[2 * sizeof digest + 1];
        return sodium_bin2hex(text, sizeof text, digest, sizeof digest);
    }

private:
    crypto_hash_sha256_state state_;
};

inline std::string Sha256Of(const std::string& bytes) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.Hex();
}

// "" when the file cannot be read.
inline std::string Sha256OfFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return "";
    Sha256 hash;
    std::vector<char> buffer(1 << 20);
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) hash.Update(buffer.data(), got);
    std::fclose(file);
    return hash.Hex();
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names a user sees in a folder listing (hidden names left out), sorted.
inline std::vector<std::string> VisibleNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every name in a folder, hidden ones included, except "." and "..".
inline std::vector<std::string> AllNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Open descriptors of a process.
inline size_t OpenDescriptors(pid_t pid) { return AllNames("/proc/" + std::to_string(pid) + "/fd").size(); }

// Peak resident memory of a process in KiB (VmHWM), 0 when unknown.
inline long PeakRssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// A TCP connection to the loopback server from `source` (any 127.x.y.z reaches it), so tests
// can play clients at different addresses. -1 when it cannot connect.
inline int ConnectFrom(const char* source, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(uint16_t(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(fd);
        return -1;
    }
    timeval timeout{20, 0};  // a test must never hang on a server that stopped answering
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

struct LoginAnswer {
    int code = -1;  // 0 success, 1 failure, -1 no answer (connection closed)
    std::string text;
};

inline LoginAnswer RawLogin(int fd, const std::string& id, const std::string& password) {
    const auto packet = server::BuildPacket(server::category::Account, server::code::Login, 0, id + "|" + password);
    LoginAnswer answer;
    if (!server::SendAll(fd, packet.data(), packet.size())) return answer;
    server::SocketReader reader(fd);
    server::Packet reply;
    if (server::ReadPacket(reader, reply) != server::ReadStatus::Ok) return answer;
    answer.code = reply.code;
    answer.text = reply.payload;
    return answer;
}

// True when the peer has closed the connection (waits up to the socket's receive time-out).
inline bool PeerClosed(int fd) {
    char byte;
    return recv(fd, &byte, 1, 0) == 0;
}

}  // namespace hardening
