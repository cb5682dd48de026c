#pragma once
// Settings of one server run, from its command line.

#include <cstdint>
#include <string>

namespace fileserver {

struct ServerConfig {
    std::string dataDir;
    std::string host = "127.0.0.1";
    int port = 7777;  // 0 picks a free port (printed when listening)
    uint64_t maxFileBytes = 8ull << 30;
    uint64_t maxUserBytes = 64ull << 30;
    int idleTimeoutSeconds = 300;
    int maxClients = 256;
};

}  // namespace fileserver
