#pragma once
// The server side of the protocol for one client connection, run on its own thread.

#include <string>

#include "account_store.h"
#include "login_guard.h"
#include "user_storage.h"

namespace fileserver {

struct ServerServices {
    AccountStore& accounts;
    UserStorage& storage;
    LoginGuard& logins;
};

// Serves requests until the peer leaves, fails to log in in time, or breaks the protocol; then
// closes `fd`. `address` is the peer's address without the port, `peer` the text for the log.
void ServeConnection(int fd, const std::string& peer, const std::string& address, ServerServices services);

}  // namespace fileserver
