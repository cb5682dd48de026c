#pragma once
// The server side of the protocol for one client connection, run on its own thread.

#include <string>

#include "account_store.h"
#include "user_storage.h"

namespace fileserver {

// Serves requests until the peer leaves, stays idle too long, or breaks the protocol; then
// closes `fd`.
void ServeConnection(int fd, const std::string& peer, AccountStore& accounts, UserStorage& storage);

}  // namespace fileserver
