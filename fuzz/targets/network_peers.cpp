// Targets for the two ends of the file-server protocol: the client reading whatever a server
// sends back, and the server's connection code reading whatever a client sends.

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "account_store.h"
#include "connection.h"
#include "fuzz_input.h"
#include "fuzz_targets.h"
#include "server/file_server_client.h"
#include "server/listed_name.h"
#include "server/wire_packet.h"
#include "server_config.h"
#include "user_storage.h"

namespace fuzz {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Die(const char* what) {
    std::perror(what);
    std::abort();
}

// Writes all of `data` to a socket that nobody reads yet (the inputs fit in its buffer), then
// ends the stream. False when the peer has already gone.
bool Feed(int fd, const uint8_t* data, size_t size) {
    const bool sent = size == 0 || server::SendAll(fd, data, size);
    shutdown(fd, SHUT_WR);
    return sent;
}

// Closing with a zero linger time resets the connection instead of leaving it in TIME_WAIT,
// which would use up the loopback ports within a minute of fuzzing.
void CloseAbortively(int fd) {
    const linger off{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    close(fd);
}

// A loopback server that answers every connection with the same bytes, the fuzz input, then
// closes its sending side; the client may connect again after a lost connection.
class ScriptedServer {
public:
    ScriptedServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            Die("loopback listener");
        port_ = ntohs(address.sin_port);
        stop_ = eventfd(0, EFD_CLOEXEC);
        if (stop_ < 0) Die("eventfd");
    }
    int port() const { return port_; }

    // Serves connections until Stop().
    void Start(const uint8_t* data, size_t size) {
        thread_ = std::thread([this, data, size] {
            pollfd watched[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
            for (;;) {
                // libFuzzer's timer signal interrupts waits now and then.
                if (poll(watched, 2, -1) < 0 && errno == EINTR) continue;
                if (watched[1].revents & POLLIN) break;
                const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                Feed(fd, data, size);  // a client that has hung up already gets nothing
                connections_.push_back(fd);
            }
        });
    }
    void Stop() {
        const uint64_t one = 1;
        if (write(stop_, &one, sizeof one) != sizeof one) Die("eventfd write");
        thread_.join();
        uint64_t count = 0;
        if (read(stop_, &count, sizeof count) != sizeof count) Die("eventfd read");
        for (const int fd : connections_) CloseAbortively(fd);
        connections_.clear();
    }

private:
    int listener_ = -1, stop_ = -1, port_ = 0;
    std::thread thread_;
    std::vector<int> connections_;
};

}  // namespace

// The input is everything the server says on a connection; the client runs each operation once
// against it, in the order a session would (and connects again when it loses the connection).
int ClientReplies(const uint8_t* data, size_t size) {
    static ScriptedServer peer;
    static const std::string folder = ScratchFolder() + "/client";
    static const std::string upload = [] {
        fs::create_directories(folder);
        const uint8_t bytes[] = "a small file to upload";
        return WriteScratchFile("client/upload.kiv", bytes, sizeof bytes);
    }();

    peer.Start(data, size);
    server::FileServerClient client;
    std::string message;
    std::vector<std::string> names;
    // A connection attempt can fail (a signal interrupts it); the operations then report that.
    client.Connect("127.0.0.1", peer.port(), message);
    client.Login("fuzz", "secret", message);
    client.ListFiles(".", names, message);
    for (const std::string& name : names) {
        // A listed name becomes a download path only inside the chosen folder, under that name.
        std::string local;
        if (server::LocalPathForListedName(folder, name, local, message) &&
            (fs::path(local).parent_path() != fs::path(folder) || fs::path(local).filename() != name)) {
            std::fprintf(stderr, "listed name %s became the path %s\n", name.c_str(), local.c_str());
            std::abort();
        }
    }
    client.DownloadFile("scan.kiv", folder + "/scan.kiv", {}, message);
    client.RenameFile("scan.kiv", "old.kiv", message);
    client.EraseFile("old.kiv", message);
    client.UploadFile(upload, "", [](int64_t, int64_t) {}, message);
    client.Disconnect();
    peer.Stop();
    std::error_code ec;
    fs::remove(folder + "/scan.kiv", ec);
    return 0;
}

namespace {

constexpr char FuzzUser[] = "fuzz";
constexpr char FuzzPassword[] = "fuzz";

// A server data folder with one account. Its password hash is made with the cheapest argon2id
// settings, so that a fuzzed session can log in thousands of times a second.
struct ServerFixture {
    fileserver::ServerConfig config;
    fileserver::AccountStore accounts;
    std::unique_ptr<fileserver::UserStorage> storage;
    int64_t userId = 0;

    ServerFixture() {
        config.dataDir = ScratchFolder() + "/server";
        config.maxFileBytes = 1 << 20;
        config.maxUserBytes = 4 << 20;
        // The back-off after failed logins runs as it does for real, only in milliseconds.
        config.loginBackoffMs = 1;
        config.loginBackoffMaxMs = 8;
        storage = std::make_unique<fileserver::UserStorage>(config);
        std::string error;
        const std::string database = config.dataDir + "/accounts.sqlite";
        fs::create_directories(config.dataDir);
        if (!storage->Prepare(error) || !accounts.Open(database, error)) Die(error.c_str());
        const auto account = accounts.AddUser(FuzzUser, FuzzPassword, error);
        if (!account) Die(error.c_str());
        userId = account->id;
        CheapenPassword(database);
    }

    static void CheapenPassword(const std::string& database) {
        char hash[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str(hash, FuzzPassword, sizeof FuzzPassword - 1, crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN) != 0)
            Die("password hash");
        sqlite3* db = nullptr;
        sqlite3_stmt* update = nullptr;
        const bool ok = sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
                        sqlite3_prepare_v2(db, "UPDATE users SET hash = ? WHERE name = ?", -1, &update, nullptr) ==
                            SQLITE_OK &&
                        sqlite3_bind_text(update, 1, hash, -1, SQLITE_TRANSIENT) == SQLITE_OK &&
                        sqlite3_bind_text(update, 2, FuzzUser, -1, SQLITE_STATIC) == SQLITE_OK &&
                        sqlite3_step(update) == SQLITE_DONE;
        sqlite3_finalize(update);
        sqlite3_close(db);
        if (!ok) Die("cheaper password hash");
    }

    // Every run starts from an empty user folder.
    void Clear() {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(storage->UserFolder(userId), ec)) fs::remove_all(entry.path(), ec);
    }
};

}  // namespace

// The input is everything a client sends on one connection. When its first byte is odd, a good
// login comes before it, so that the requests of a logged-in user are reached as well.
int ServerRequests(const uint8_t* data, size_t size) {
    static ServerFixture fixture;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) Die("socketpair");
    if (size > 0 && (data[0] & 1)) {
        const std::string login = std::string(FuzzUser) + "|" + FuzzPassword;
        const auto packet = server::BuildPacket(server::category::Account, server::code::Login, 0, login);
        if (!server::SendAll(ends[0], packet.data(), packet.size())) Die("login packet");
    }
    if (!Feed(ends[0], size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0)) Die("feeding the fuzz input");
    // The replies are read away, so the server never blocks on a full socket.
    std::thread drain([fd = ends[0]] {
        char sink[65536];
        for (;;) {
            const ssize_t got = read(fd, sink, sizeof sink);
            if (got > 0 || (got < 0 && errno == EINTR)) continue;
            break;
        }
    });
    // A fresh guard per run: failures of earlier runs must not slow down or change this one.
    fileserver::LoginGuard logins(fixture.config);
    fileserver::ServeConnection(ends[1], "fuzz peer", "fuzz peer", {fixture.accounts, *fixture.storage, logins});
    drain.join();
    close(ends[0]);
    fixture.Clear();
    return 0;
}

}  // namespace fuzz
