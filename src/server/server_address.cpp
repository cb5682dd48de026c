/*
 * Holds the run's server address and turns "HOST:PORT" text into one; ParseServerAddress checks
 * the whole text and calls LeadingPortNumber only after every port character is known to be a
 * digit.
 */
#include "server/server_address.h"

#include <cctype>

namespace server {

ServerAddress& CurrentServerAddress() {
    static ServerAddress address;
    return address;
}

int LeadingPortNumber(const std::string& text) {
    long value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        value = value * 10 + (c - '0');
        if (value > 1000000) return 0;  // far out of range; avoids overflow
    }
    return int(value);
}

bool ParseServerAddress(const std::string& text, ServerAddress& address) {
    // The last colon splits, so the colons of a bracketed IPv6 literal stay in the host:
    // "[::1]:7777" gives host "::1" and port 7777.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string portText = text.substr(colon + 1);
    if (host.empty() || portText.empty() || portText.find_first_not_of("0123456789") != std::string::npos) return false;
    const int port = LeadingPortNumber(portText);
    // A huge port such as "99999999" reads as 0 and fails here as well.
    if (port < 1 || port > 65535) return false;
    address.serverHost = host;
    address.serverPort = port;
    return true;
}

}  // namespace server
