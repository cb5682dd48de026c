#pragma once
// User accounts in SQLite; passwords kept only as libsodium argon2id hash strings.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fileserver {

struct Account {
    int64_t id = 0;
    std::string name;
};

class AccountStore {
public:
    AccountStore() = default;
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // Opens (creating if needed) the database file. False with `error` filled on failure.
    bool Open(const std::string& path, std::string& error);

    std::optional<Account> AddUser(const std::string& name, const std::string& password, std::string& error);
    std::optional<Account> DeleteUser(const std::string& name, std::string& error);
    bool SetPassword(const std::string& name, const std::string& password, std::string& error);
    std::vector<Account> Users();
    // The account when the name exists and the password matches its hash. Safe from many threads.
    std::optional<Account> Verify(const std::string& name, const std::string& password);

private:
    sqlite3* db_ = nullptr;
};

// Account names: 1..64 bytes, no '|' (the login field separator) and no control characters.
bool ValidAccountName(const std::string& name);

}  // namespace fileserver
