// The real file server under password guessing and idle sockets: guessing is slowed per account
// and per address, real logins stay fast meanwhile, and sockets that never log in cannot take
// the slots of others.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "hardening_support.h"
#include "server/file_server_client.h"
#include "server/server_process.h"

namespace {

using testing_support::FileServerProcess;
using namespace hardening;
using Clock = std::chrono::steady_clock;

void AddUsers(FileServerProcess& server) {
    ASSERT_EQ(server.Admin("adduser alice", "right"), 0);
    ASSERT_EQ(server.Admin("adduser victim", "secret"), 0);
}

TEST(ServerUnderAttack, FailedLoginsBackOffPerAccountAndPerAddress) {
    // A back-off far longer than the test, so it shows without timing anything.
    FileServerProcess server({"--login-backoff-ms", "60000", "--login-backoff-max-ms", "60000"});
    AddUsers(server);
    const int port = server.port();

    // Two free guesses at the victim from one address, then its account is backed off...
    const int guesser = ConnectFrom("127.0.0.2", port);
    ASSERT_GE(guesser, 0);
    EXPECT_EQ(RawLogin(guesser, "victim", "guess1").text, "Wrong ID or password");
    EXPECT_EQ(RawLogin(guesser, "victim", "guess2").text, "Wrong ID or password");
    const LoginAnswer third = RawLogin(guesser, "victim", "secret");
    EXPECT_EQ(third.code, 1);
    EXPECT_EQ(third.text, "Too many failed logins: try again later");
    EXPECT_TRUE(PeerClosed(guesser)) << "a refused attempt ends the connection";
    close(guesser);

    struct Attempt {
        const char* what;
        const char* source;
        const char* id;
        const char* password;
        int code;
    };
    // ...for every address, while its other accounts and other addresses are not.
    const Attempt afterGuessing[] = {
        {"the guessed account from elsewhere, right password", "127.0.0.1", "victim", "secret", 1},
        {"another account from the guessing address", "127.0.0.2", "alice", "right", 0},
    };
    // An address that fails on many names is backed off for every name (5 free failures).
    for (int i = 0; i < 5; ++i) {
        const int fd = ConnectFrom("127.0.0.3", port);
        EXPECT_EQ(RawLogin(fd, "nobody" + std::to_string(i), "x").code, 1);
        close(fd);
    }
    const Attempt afterSpraying[] = {
        {"a good login from the spraying address", "127.0.0.3", "alice", "right", 1},
        {"the same account from another address", "127.0.0.4", "alice", "right", 0},
    };
    for (const auto* table : {&afterGuessing, &afterSpraying}) {
        for (const Attempt& a : *table) {
            SCOPED_TRACE(a.what);
            const int fd = ConnectFrom(a.source, port);
            EXPECT_EQ(RawLogin(fd, a.id, a.password).code, a.code);
            close(fd);
        }
    }
    EXPECT_NE(server.Log().find("refused: too many failed logins"), std::string::npos);
}

TEST(ServerUnderAttack, AConnectionIsClosedAfterThreeFailures) {
    FileServerProcess server({"--login-backoff-ms", "0"});
    AddUsers(server);
    const int fd = ConnectFrom("127.0.0.2", server.port());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RawLogin(fd, "alice", "wrong").text, "Wrong ID or password");
    EXPECT_TRUE(PeerClosed(fd));
    close(fd);
    // Without back-off the next connection is served normally.
    const int next = ConnectFrom("127.0.0.2", server.port());
    EXPECT_EQ(RawLogin(next, "alice", "right").code, 0);
    close(next);
}

TEST(ServerUnderAttack, GoodLoginsStayFastWhileAnAccountIsGuessed) {
    FileServerProcess server;
    AddUsers(server);
    const int port = server.port();
    std::atomic<bool> attacking{true};
    std::atomic<int> guesses{0};
    constexpr int Attackers = 16;
    std::vector<std::atomic<int>> sockets(Attackers);
    std::vector<std::thread> attackers;
    for (int t = 0; t < Attackers; ++t) {
        attackers.emplace_back([&, t] {
            while (attacking) {
                const int fd = ConnectFrom("127.0.0.2", port);
                if (fd < 0) continue;
                sockets[t] = fd;
                for (int i = 0; i < 3 && attacking; ++i) {
                    // The victim's password, and names that may exist.
                    const std::string id = i == 0 ? "victim" : "user" + std::to_string(t * 1000 + guesses);
                    if (RawLogin(fd, id, "guess" + std::to_string(i)).code != 1) break;
                    ++guesses;
                }
                sockets[t] = -1;
                close(fd);
            }
        });
    }
    // Wait until the guessed account and the guessing address are being slowed down.
    while (guesses < 6) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double slowestSeconds = 0;
    for (int i = 0; i < 5; ++i) {
        server::FileServerClient client;
        std::string message;
        const auto start = Clock::now();
        const bool ok = client.Connect("127.0.0.1", port, message) && client.Login("alice", "right", message);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_TRUE(ok) << message;
        slowestSeconds = std::max(slowestSeconds, seconds);
    }
    attacking = false;
    for (auto& fd : sockets)  // attempts waiting for their turn end now
        if (const int open = fd.load(); open >= 0) shutdown(open, SHUT_RDWR);
    for (auto& t : attackers) t.join();
    RecordProperty("slowest_good_login_ms", int(slowestSeconds * 1000));
    std::printf("slowest good login during the attack: %.0f ms (%d guesses answered)\n", slowestSeconds * 1000,
                guesses.load());
    EXPECT_LT(slowestSeconds, 1.0);
}

TEST(ServerUnderAttack, IdleSocketsCannotLockOthersOut) {
    FileServerProcess server({"--login-timeout", "1", "--max-per-address", "8"});
    AddUsers(server);
    std::vector<int> idle;
    for (int i = 0; i < 8; ++i) idle.push_back(ConnectFrom("127.0.0.2", server.port()));
    // The address's ninth connection is turned away at once; another address is served.
    const int ninth = ConnectFrom("127.0.0.2", server.port());
    EXPECT_TRUE(PeerClosed(ninth));
    close(ninth);
    server::FileServerClient client;
    std::string message;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), message));
    EXPECT_TRUE(client.Login("alice", "right", message)) << message;
    // The idle ones are closed once their login time is over.
    for (const int fd : idle) {
        EXPECT_TRUE(PeerClosed(fd));
        close(fd);
    }
    const std::string log = server.Log();
    EXPECT_NE(log.find("refused: too many connections from this address"), std::string::npos);
    EXPECT_NE(log.find("no login in time, closing"), std::string::npos);
}

TEST(ServerUnderAttack, LoggedInConnectionsAreNotClosedForIdleness) {
    FileServerProcess server({"--login-timeout", "1"});
    AddUsers(server);
    server::FileServerClient client;
    std::string message;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), message));
    ASSERT_TRUE(client.Login("alice", "right", message));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // well past the login time
    std::vector<std::string> names;
    EXPECT_TRUE(client.ListFiles("", names, message)) << message;
    const std::string log = server.Log();
    size_t logins = 0;
    for (size_t at = log.find("login ok"); at != std::string::npos; at = log.find("login ok", at + 1)) ++logins;
    EXPECT_EQ(logins, 1u) << "the list ran on the first connection, not on a new one";
}

}  // namespace
