#pragma once
// Where the file server is: kept in memory for the run, never written to the settings store.

#include <string>

namespace server {

inline constexpr int DefaultServerPort = 7777;

struct ServerAddress {
    std::string serverHost = "127.0.0.1";
    int serverPort = DefaultServerPort;
};

ServerAddress& CurrentServerAddress();

// "HOST:PORT" (an IPv6 literal in brackets: "[::1]:7777"). False, nothing changed, when the
// host is empty or the port is not a number in 1..65535.
bool ParseServerAddress(const std::string& text, ServerAddress& address);

// Leading decimal digits as an int (anything else gives 0), as the port fields read them.
int LeadingPortNumber(const std::string& text);

}  // namespace server
