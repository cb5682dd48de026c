/*
 * Keeps user accounts in a SQLite table of id, unique name and libsodium argon2id hash string.
 * Open has to succeed before any other method: it initialises libsodium, creates the file with
 * owner-only mode, opens it with serialized access and creates the table. Each method then builds
 * a short-lived Statement, binds text parameters, steps it and reads columns, and the statement is
 * finalized when it leaves scope. Verify lets at most two hash checks run at once and spends a
 * check on unknown names too.
 */
#include "account_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <semaphore>

namespace fileserver {

namespace {

// Each argon2id check takes tens of megabytes of memory; a burst of logins must not take
// them all at once.
std::counting_semaphore<2> hashSlots(2);

// Owns one prepared statement. ok() is false when preparation failed, and the destructor finalizes
// in either case.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return stmt_ != nullptr; }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound string may be destroyed before
    // Step. Indexes start at 1.
    void Bind(int index, const std::string& text) { sqlite3_bind_text(stmt_, index, text.c_str(), int(text.size()), SQLITE_TRANSIENT); }
    int Step() { return sqlite3_step(stmt_); }
    int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
    // A NULL column becomes an empty string. Verify reads an empty hash as an unknown name.
    std::string Text(int column) {
        const auto* text = sqlite3_column_text(stmt_, column);
        return text ? reinterpret_cast<const char*>(text) : "";
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// crypto_pwhash_str picks a fresh random salt and writes a NUL-terminated string holding
// algorithm, parameters, salt and hash. On failure `hash` is left untouched.
bool HashPassword(const std::string& password, std::string& hash) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return false;
    hash = out;
    return true;
}

}  // namespace

// Length counts bytes, so a multi-byte UTF-8 character uses several of the 64. Bytes from 0x80 up
// are accepted, and 0x7F is rejected with the controls.
bool ValidAccountName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        if (c == '|' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

AccountStore::~AccountStore() {
    if (db_) sqlite3_close(db_);
}

// sodium_init returns 1 when it was already initialised, so only a negative result is an error.
bool AccountStore::Open(const std::string& path, std::string& error) {
    if (sodium_init() < 0) {
        error = "cannot initialise libsodium";
        return false;
    }
    // Password hashes are nobody else's business; SQLite gives its journal files the same mode.
    const int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // open applies 0600 only when it creates the file, so fchmod also narrows an existing file.
    // O_NOFOLLOW refuses a symlink at the path.
    if (file < 0 || fchmod(file, 0600) != 0) {
        if (file >= 0) close(file);
        error = "cannot create the account database " + path + ": " + std::strerror(errno);
        return false;
    }
    close(file);
    // FULLMUTEX serializes use of this single handle, which lets many connection threads call
    // Verify.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open the account database " + path;
        return false;
    }
    // Waits up to 5 s for another process's lock before a statement reports SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
    // IF NOT EXISTS lets Open reuse an existing database. UNIQUE on name makes a duplicate AddUser
    // fail at Step.
    const char* schema =
        "CREATE TABLE IF NOT EXISTS users ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " name TEXT NOT NULL UNIQUE,"
        " hash TEXT NOT NULL)";
    if (sqlite3_exec(db_, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = std::string("cannot prepare the account database: ") + sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// The name is checked before the slow hash is computed, and the name is not looked up first. A
// duplicate surfaces only as a failed insert, so its message covers both causes.
std::optional<Account> AccountStore::AddUser(const std::string& name, const std::string& password, std::string& error) {
    if (!ValidAccountName(name)) {
        error = "invalid user name (1 to 64 bytes, no '|', no control characters)";
        return std::nullopt;
    }
    std::string hash;
    if (password.empty() || !HashPassword(password, hash)) {
        error = password.empty() ? "the password must not be empty" : "cannot hash the password";
        return std::nullopt;
    }
    Statement insert(db_, "INSERT INTO users(name, hash) VALUES(?, ?)");
    insert.Bind(1, name);
    insert.Bind(2, hash);
    if (!insert.ok() || insert.Step() != SQLITE_DONE) {
        error = "user " + name + " already exists or cannot be stored";
        return std::nullopt;
    }
    return Account{sqlite3_last_insert_rowid(db_), name};
}

std::optional<Account> AccountStore::DeleteUser(const std::string& name, std::string& error) {
    Statement find(db_, "SELECT id FROM users WHERE name = ?");
    find.Bind(1, name);
    if (!find.ok() || find.Step() != SQLITE_ROW) {
        error = "no user " + name;
        return std::nullopt;
    }
    const Account account{find.Int(0), name};
    Statement remove(db_, "DELETE FROM users WHERE id = ?");
    remove.Bind(1, std::to_string(account.id));
    if (!remove.ok() || remove.Step() != SQLITE_DONE) {
        error = "cannot delete user " + name;
        return std::nullopt;
    }
    return account;
}

// An UPDATE that matches no row still returns SQLITE_DONE, so an unknown name is detected by a
// change count other than 1. The hash is computed before the name is known to exist.
bool AccountStore::SetPassword(const std::string& name, const std::string& password, std::string& error) {
    std::string hash;
    if (password.empty() || !HashPassword(password, hash)) {
        error = password.empty() ? "the password must not be empty" : "cannot hash the password";
        return false;
    }
    Statement update(db_, "UPDATE users SET hash = ? WHERE name = ?");
    update.Bind(1, hash);
    update.Bind(2, name);
    if (!update.ok() || update.Step() != SQLITE_DONE || sqlite3_changes(db_) != 1) {
        error = "no user " + name;
        return false;
    }
    return true;
}

// Rows come in id order, which is creation order under AUTOINCREMENT. A failed prepare yields an
// empty list.
std::vector<Account> AccountStore::Users() {
    std::vector<Account> users;
    Statement all(db_, "SELECT id, name FROM users ORDER BY id");
    while (all.ok() && all.Step() == SQLITE_ROW) users.push_back({all.Int(0), all.Text(1)});
    return users;
}

std::optional<Account> AccountStore::Verify(const std::string& name, const std::string& password) {
    Account account;
    std::string hash;
    {
        // The statement lives in this block, so it is finalized before the slow hash check below.
        Statement find(db_, "SELECT id, hash FROM users WHERE name = ?");
        find.Bind(1, name);
        if (find.ok() && find.Step() == SQLITE_ROW) {
            account = {find.Int(0), name};
            hash = find.Text(1);
        }
    }
    // An unknown name costs the same hash check, so answer times do not tell which names exist.
    static const std::string unknownNameHash = [] {
        std::string dummy;
        HashPassword("no such account", dummy);
        return dummy;
    }();
    // The hash column is NOT NULL and HashPassword never stores an empty string, so an empty hash
    // means no row was found.
    const bool known = !hash.empty();
    // A third concurrent Verify blocks here until one of the two slots is released.
    hashSlots.acquire();
    const bool match = crypto_pwhash_str_verify((known ? hash : unknownNameHash).c_str(), password.data(),
                                                password.size()) == 0;
    hashSlots.release();
    // An unknown name fails even when the password happens to match the dummy hash.
    if (!known || !match) return std::nullopt;
    return account;
}

}  // namespace fileserver
