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
    // A connection must log in within this time. Logged-in connections are never closed for
    // idleness (a user may edit for hours between saves); TCP keepalive finds dead peers.
    int loginTimeoutSeconds = 10;
    // A peer that takes no data for this long while the server sends to it is dropped.
    int sendTimeoutSeconds = 300;
    int maxClients = 256;
    int maxClientsPerAddress = 64;
    // Failed logins: a connection is closed after this many; per account and per address the
    // first few are free, then logins there are refused for a delay that doubles with every
    // further failure, from loginBackoffMs up to loginBackoffMaxMs.
    int loginFailuresPerConnection = 3;
    uint32_t freeLoginFailuresPerAccount = 2;
    uint32_t freeLoginFailuresPerAddress = 5;
    uint32_t loginBackoffMs = 1000;
    uint32_t loginBackoffMaxMs = 30000;
};

}  // namespace fileserver
