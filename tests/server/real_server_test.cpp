// The client against the real quorvel_fileserver over loopback, and the server against
// hostile clients.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "common/state_fixture.h"
#include "fake_server.h"
#include "server/file_server_client.h"
#include "server_process.h"

namespace {

using testing_support::AddUserAndLogIn;
using testing_support::FileServerProcess;
using testing_support::RawPacket;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Reads the whole file as raw bytes; the tests compare these strings byte for byte, so binary mode
// keeps zero bytes and line endings as they are.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of this statement, which flushes and closes the
// file before the caller uploads or reads it; an existing file is truncated.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A fixed seed makes the content repeat from run to run, so a failing comparison can be
// reproduced; each byte keeps only the low eight bits of one 32-bit draw.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(random());
    return bytes;
}

// One server with two accounts for the whole suite: starting it and hashing passwords is slow.
class RealServer : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. LimitsRefuseUploadsAndKeepTheStreamInStep
    // checks against the limits of 3,000,000 bytes per file and 5,000,000 per user. Both accounts
    // persist across tests, so each test erases what it uploads to leave the next one an empty
    // listing.
    static void SetUpTestSuite() {
        server_ = new FileServerProcess({"--max-file-bytes", "3000000", "--max-user-bytes", "5000000"});
        ASSERT_EQ(server_->Admin("adduser alice", "wonder land"), 0);
        ASSERT_EQ(server_->Admin("adduser bob", "builder"), 0);
    }
    // Deleting the process object kills the server, because FileServerProcess stops it with
    // SIGKILL in its destructor.
    static void TearDownTestSuite() { delete server_; }

    // A failed ASSERT here only returns from this helper; the calling test keeps running, and its
    // later steps then fail on a client that is not logged in.
    void LogIn(server::FileServerClient& client, const std::string& id = "alice", const std::string& pw = "wonder land") {
        std::string message;
        ASSERT_TRUE(client.Connect("127.0.0.1", server_->port(), message)) << message;
        ASSERT_TRUE(client.Login(id, pw, message)) << message;
    }
    // Opens a bare TCP connection to the shared server so tests can send hand-built packets that
    // FileServerClient would never produce; a failed connect is only recorded, and the descriptor
    // is returned anyway.
    static int Raw() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(server_->port()));
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    // Sends one request and reads one reply packet. The category is preset to 0xFF, so when
    // ReadPacket fails because the server closed the connection, the result carries a category
    // that no real reply in these tests uses.
    static server::Packet Exchange(int fd, const std::string& request) {
        server::SendAll(fd, request.data(), request.size());
        server::SocketReader reader(fd);
        server::Packet reply;
        reply.category = 0xFF;
        server::ReadPacket(reader, reply);
        return reply;
    }
    // True when the server has closed the connection.
    static bool Closed(int fd) {
        // recv returns 0 only on an orderly close; it returns -1 when the five-second timeout
        // passes and 1 if the server sent anything, and both of those count as still open.
        timeval timeout{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char byte;
        return recv(fd, &byte, 1, 0) == 0;
    }

    // Shared by every test in the suite and owned here: created in SetUpTestSuite, deleted in
    // TearDownTestSuite.
    static FileServerProcess* server_;
    // gtest builds a new fixture object for each test, so every test gets its own local folder for
    // the files it writes and downloads.
    TempDir local_;
};
FileServerProcess* RealServer::server_ = nullptr;

TEST_F(RealServer, LoginReportsIdAndName) {
    server::FileServerClient client;
    std::string message;
    ASSERT_TRUE(client.Connect("127.0.0.1", server_->port(), message));
    // A wrong password and an unknown id produce the same text, so the reply does not reveal which
    // of the two was wrong.
    EXPECT_FALSE(client.Login("alice", "wrong", message));
    EXPECT_EQ(message, "Wrong ID or password");
    EXPECT_FALSE(client.Login("nobody", "x", message));
    EXPECT_EQ(message, "Wrong ID or password");
    // userId stays negative until a login succeeds.
    EXPECT_LT(client.userId(), 0);
    ASSERT_TRUE(client.Login("alice", "wonder land", message));
    EXPECT_EQ(message, "Login success. ID=" + std::to_string(client.userId()) + ", Name=alice");
    EXPECT_GE(client.userId(), 1);
    EXPECT_EQ(client.userName(), "alice");
}

TEST_F(RealServer, FilesRoundTripThroughEveryOperation) {
    server::FileServerClient client;
    LogIn(client);
    std::string message;
    std::vector<std::string> names;
    // An empty folder name here and "." below both list the top folder.
    ASSERT_TRUE(client.ListFiles("", names, message)) << message;
    EXPECT_TRUE(names.empty());

    // Three sizes: just over a million random bytes, a single byte, and an empty file. Each is
    // uploaded, then downloaded and compared with its source.
    const std::string big = RandomBytes(1000003, 1);
    WriteFile(local_ / "big.kiv", big);
    WriteFile(local_ / "one", "z");
    WriteFile(local_ / "none", "");
    for (const char* name : {"big.kiv", "one", "none"}) {
        ASSERT_TRUE(client.UploadFile(local_ / name, "", {}, message)) << name << ": " << message;
    }
    ASSERT_TRUE(client.ListFiles(".", names, message));
    // The listing comes back in name order, not in upload order.
    EXPECT_EQ(names, (std::vector<std::string>{"big.kiv", "none", "one"}));

    for (const char* name : {"big.kiv", "one", "none"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(client.DownloadFile(name, local_ / (std::string(name) + ".back"), {}, message)) << message;
        EXPECT_EQ(message, "Download completed");
        EXPECT_EQ(ReadFile(local_ / (std::string(name) + ".back")), ReadFile(local_ / name));
    }

    ASSERT_TRUE(client.RenameFile("one", "two", message)) << message;
    // Renaming onto a name that already exists is refused rather than replacing that file.
    EXPECT_FALSE(client.RenameFile("none", "two", message));
    EXPECT_EQ(message, "A file named two already exists");
    EXPECT_FALSE(client.RenameFile("gone", "x", message));
    EXPECT_EQ(message, "File not found: gone");
    ASSERT_TRUE(client.EraseFile("none", message)) << message;
    EXPECT_FALSE(client.EraseFile("none", message));
    EXPECT_EQ(message, "File not found: none");
    ASSERT_TRUE(client.ListFiles("", names, message));
    EXPECT_EQ(names, (std::vector<std::string>{"big.kiv", "two"}));

    // Another user sees none of it.
    server::FileServerClient other;
    // Files are kept per account: bob sees an empty listing and cannot download alice's file, and
    // the failed download leaves no local file behind.
    LogIn(other, "bob", "builder");
    ASSERT_TRUE(other.ListFiles("", names, message));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(other.DownloadFile("big.kiv", local_ / "stolen", {}, message));
    EXPECT_FALSE(fs::exists(local_ / "stolen"));

    // The server is shared by the whole suite, so the files are erased for the later tests that
    // expect alice's listing to start empty.
    for (const auto& name : std::vector<std::string>{"big.kiv", "two"}) client.EraseFile(name, message);
}

TEST_F(RealServer, FailedDownloadKeepsTheLocalFile) {
    server::FileServerClient client;
    LogIn(client);
    WriteFile(local_ / "mine.kiv", "my work");
    std::string message;
    // The download targets a file that already exists; on failure that file must keep its old
    // content, and no .partial file may remain.
    EXPECT_FALSE(client.DownloadFile("absent.kiv", local_ / "mine.kiv", {}, message));
    EXPECT_EQ(message, "File not found: absent.kiv");
    EXPECT_EQ(ReadFile(local_ / "mine.kiv"), "my work");
    EXPECT_FALSE(fs::exists(local_ / "mine.kiv.partial"));
    // The connection is still usable afterwards.
    std::vector<std::string> names;
    EXPECT_TRUE(client.ListFiles("", names, message)) << message;
}

TEST_F(RealServer, LimitsRefuseUploadsAndKeepTheStreamInStep) {
    server::FileServerClient client;
    LogIn(client, "bob", "builder");
    std::string message;
    // 3,000,001 bytes is one byte over the per-file limit.
    WriteFile(local_ / "huge", std::string(3000001, 'h'));
    EXPECT_FALSE(client.UploadFile(local_ / "huge", "", {}, message));
    EXPECT_EQ(message, "File too large: the limit is 3000000 bytes");
    // 2,600,000 bytes fit under both limits once. A second copy under the name b would bring the
    // total to 5,200,000, which is over the 5,000,000 per user.
    WriteFile(local_ / "part", std::string(2600000, 'p'));
    ASSERT_TRUE(client.UploadFile(local_ / "part", "a", {}, message)) << message;
    EXPECT_FALSE(client.UploadFile(local_ / "part", "b", {}, message));
    EXPECT_EQ(message, "Not enough space: the limit per user is 5000000 bytes");
    // Replacing a file counts only the difference.
    EXPECT_TRUE(client.UploadFile(local_ / "part", "a", {}, message)) << message;
    std::vector<std::string> names;
    ASSERT_TRUE(client.ListFiles("", names, message));
    EXPECT_EQ(names, std::vector<std::string>{"a"});
    // Erasing frees bob's quota for the later tests that log in as bob.
    client.EraseFile("a", message);
}

TEST_F(RealServer, FileRequestsBeforeLoginAreRefused) {
    // Nobody has logged in on this raw connection. Each case sends one category-5 request: 0
    // download, 4 erase, 5 rename, 3 list, and 2 upload start, whose first payload byte is 0
    // followed by name|size. Every case must get code 6 with the same text while the connection
    // stays usable for the next case.
    const int fd = Raw();
    struct Case {
        const char* what;
        std::string request;
    } cases[] = {
        {"list", RawPacket(5, 3, ".")},
        {"download", RawPacket(5, 0, "x")},
        {"erase", RawPacket(5, 4, "x")},
        {"rename", RawPacket(5, 5, "x|y")},
        {"upload start", RawPacket(5, 2, std::string(1, '\0') + "x|3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = Exchange(fd, c.request);
        EXPECT_EQ(reply.category, 5);
        EXPECT_EQ(reply.code, 6);
        EXPECT_EQ(reply.payload, "Log in first");
    }
    close(fd);
}

TEST_F(RealServer, HostileNamesAreRefused) {
    const int fd = Raw();
    // Login is category 1, code 0, with payload id|password; a reply code of 0 means it succeeded.
    ASSERT_EQ(Exchange(fd, RawPacket(1, 0, "alice|wonder land")).code, 0);
    // A file placed directly in the server's data folder, outside any account's files; the loop
    // below must neither read, replace nor erase it.
    WriteFile(server_->dataDir() + "/secret", "server file");
    // The names cover the parent and current folder, both kinds of path separator, an empty name,
    // the | separator, an embedded zero byte and a control character.
    for (const std::string& name : std::vector<std::string>{"../../secret", "..", ".", "a/b", "a\\b", "", "x|y", std::string("a\0b", 3), "\x01"}) {
        SCOPED_TRACE(name);
        // Each name is tried as a download, an erase, either side of a rename, and an upload
        // start. All of these go over one connection, so every refusal must come back as a single
        // code-6 reply.
        for (const auto& request : {RawPacket(5, 0, name), RawPacket(5, 4, name), RawPacket(5, 5, name + "|ok"),
                                    RawPacket(5, 5, "ok|" + name), RawPacket(5, 2, std::string(1, '\0') + name + "|1")}) {
            const auto reply = Exchange(fd, request);
            EXPECT_EQ(reply.code, 6);
        }
    }
    EXPECT_EQ(ReadFile(server_->dataDir() + "/secret"), "server file");
    // Listing anything other than the top folder is refused with its own text.
    EXPECT_EQ(Exchange(fd, RawPacket(5, 3, "..")).payload, "Only the top folder exists");
    close(fd);
}

TEST_F(RealServer, MalformedPacketsCloseOnlyThatConnection) {
    // The bystander's connection stays open through all the cases; its listing at the end shows
    // that the server kept serving other clients.
    server::FileServerClient bystander;
    LogIn(bystander);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"size below header", RawPacket(5, 3, "", 4)},
        {"unknown category", RawPacket(9, 0, "xx")},
        {"unknown file code", RawPacket(5, 77, "xx")},
        {"upload chunk without start", RawPacket(5, 2, std::string(1, '\1') + "data")},
        {"oversize request", RawPacket(5, 4, std::string(60000, 'n'))},
    };
    // Each case uses a fresh logged-in connection, because the server is expected to close the one
    // that sent the bad packet. The first case declares a total size of 4, below the 8-byte
    // header. The oversize case declares 60,008 bytes, which still fits the two-byte size field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = Raw();
        // The login reply is read first, so the close that Closed detects answers the bad packet
        // and not the login.
        Exchange(fd, RawPacket(1, 0, "alice|wonder land"));
        server::SendAll(fd, c.bytes.data(), c.bytes.size());
        EXPECT_TRUE(Closed(fd));
        close(fd);
    }
    // A truncated packet followed by a hang-up.
    const int fd = Raw();
    // The full packet would be 13 bytes; the first 6 do not even complete the 8-byte header before
    // the hang-up.
    const std::string cut = RawPacket(5, 3, ".....").substr(0, 6);
    server::SendAll(fd, cut.data(), cut.size());
    close(fd);

    std::vector<std::string> names;
    std::string message;
    EXPECT_TRUE(bystander.ListFiles("", names, message)) << message;
}

TEST_F(RealServer, BrokenUploadLeavesNoFileBehind) {
    const int fd = Raw();
    ASSERT_EQ(Exchange(fd, RawPacket(1, 0, "alice|wonder land")).code, 0);
    // The upload start announces 100,000 bytes and is accepted with code 7.
    ASSERT_EQ(Exchange(fd, RawPacket(5, 2, std::string(1, '\0') + "half.kiv|100000")).code, 7);
    // A data chunk has first payload byte 1 and gets no reply, so it is sent without reading
    // anything back.
    const std::string chunk = RawPacket(5, 2, std::string(1, '\1') + std::string(5000, 'h'));
    server::SendAll(fd, chunk.data(), chunk.size());
    close(fd);  // hang up mid-upload

    server::FileServerClient client;
    LogIn(client);
    std::vector<std::string> names;
    std::string message;
    // Polls the log up to 250 times at 20 ms intervals (five seconds) until the server reports the
    // upload abandoned. The loop itself never fails; the checks after it do.
    for (int i = 0; i < 250 && server_->Log().find("half.kiv abandoned") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(client.ListFiles("", names, message));
    EXPECT_TRUE(names.empty());
    // The abandoned partial data must be gone from the server's tmp folder as well as from the
    // listing.
    EXPECT_TRUE(fs::is_empty(server_->dataDir() + "/tmp"));

    // More data than announced fails at completion, and the connection stays in step.
    const int fd2 = Raw();
    ASSERT_EQ(Exchange(fd2, RawPacket(1, 0, "alice|wonder land")).code, 0);
    // Announces 3 bytes, then sends a 4-byte chunk. The chunk is taken silently, and the error
    // only arrives with the finish packet, whose first payload byte is 2.
    ASSERT_EQ(Exchange(fd2, RawPacket(5, 2, std::string(1, '\0') + "over|3")).code, 7);
    const std::string tooMuch = RawPacket(5, 2, std::string(1, '\1') + "abcd");
    server::SendAll(fd2, tooMuch.data(), tooMuch.size());
    const auto reply = Exchange(fd2, RawPacket(5, 2, std::string(1, '\2')));
    EXPECT_EQ(reply.code, 6);
    EXPECT_EQ(reply.payload, "More data than announced");
    // The listing after the error still gets its own reply, so requests and replies have stayed
    // paired on this connection.
    EXPECT_EQ(Exchange(fd2, RawPacket(5, 3, ".")).payload, "||");
    close(fd2);
}

TEST_F(RealServer, FiftyClientsUploadAndDownloadAtOnce) {
    // Fifty threads, each with its own connection logged in as bob, run at once. Names, seeds and
    // sizes differ per thread, with sizes from 20,000 to 68,853 bytes (20000 + 49 × 997), so one
    // thread's file cannot satisfy another's comparison. Together the files come to 2,221,325
    // bytes, under bob's 5,000,000-byte limit.
    constexpr int Clients = 50;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < Clients; ++i) {
        threads.emplace_back([&, i] {
            server::FileServerClient client;
            std::string message;
            if (!client.Connect("127.0.0.1", server_->port(), message) || !client.Login("bob", "builder", message)) return;
            const std::string name = "file" + std::to_string(i);
            const std::string content = RandomBytes(20000 + i * 997, unsigned(i));
            WriteFile(local_ / name, content);
            if (!client.UploadFile(local_ / name, "", {}, message)) return;
            if (!client.DownloadFile(name, local_ / (name + ".back"), {}, message)) return;
            // Any failed step returns early without counting, so good reaches Clients only if
            // every thread completed its upload, download, comparison and erase.
            if (ReadFile(local_ / (name + ".back")) == content && client.EraseFile(name, message)) ++good;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), Clients);
}

TEST_F(RealServer, LogsOneLinePerOperation) {
    server::FileServerClient client;
    LogIn(client, "bob", "builder");
    std::string message;
    WriteFile(local_ / "logged", "abc");
    ASSERT_TRUE(client.UploadFile(local_ / "logged", "", {}, message));
    ASSERT_TRUE(client.EraseFile("logged", message));
    const std::string log = server_->Log();
    // The upload's log line names the user, the operation, the file and its size in bytes.
    EXPECT_NE(log.find(" bob upload logged (3 bytes)\n"), std::string::npos);
    EXPECT_NE(log.find(" bob erase logged\n"), std::string::npos);
}

TEST_F(RealServer, CommandLineTransfers) {
    WriteFile(local_ / "cli.kiv", "command line");
    // Builds one shell command. It runs in the test's local folder, passes the password through
    // QUORVEL_PASSWORD, and sends stdout and stderr to out.txt, which is read back together with
    // the exit status.
    const auto run = [&](const std::string& args, const std::string& password = "builder") {
        const std::string line = "cd '" + local_.path() + "' && QUORVEL_PASSWORD='" + password + "' '" +
                                 testing_support::BinaryPath("quorvel") + "' server " + args + " --user bob --host 127.0.0.1 --port " +
                                 std::to_string(server_->port()) + " > out.txt 2>&1";
        const int status = WEXITSTATUS(std::system(line.c_str()));
        return std::make_pair(status, ReadFile(local_ / "out.txt"));
    };
    // 12 bytes is the length of "command line".
    EXPECT_EQ(run("upload cli.kiv"), std::make_pair(0, std::string("Uploaded cli.kiv (12 bytes)\n")));
    EXPECT_EQ(run("list"), std::make_pair(0, std::string("cli.kiv\n")));
    EXPECT_EQ(run("rename cli.kiv b.kiv").first, 0);
    EXPECT_EQ(run("download b.kiv back.kiv"), std::make_pair(0, std::string("Download completed\n")));
    EXPECT_EQ(ReadFile(local_ / "back.kiv"), "command line");
    EXPECT_EQ(run("erase b.kiv").first, 0);
    // A second erase of the same name exits with status 1 and prints the server's text after the
    // program name.
    EXPECT_EQ(run("erase b.kiv"), std::make_pair(1, std::string("quorvel: File not found: b.kiv\n")));
    EXPECT_EQ(run("list", "wrong"), std::make_pair(1, std::string("quorvel: Wrong ID or password\n")));
    // An unknown subcommand also exits with status 1.
    EXPECT_EQ(run("frobnicate").first, 1);
}

TEST(FileServerRestart, ClientLogsInAgainAndRetriesOnce) {
    // This test uses its own server rather than the suite's, because it kills and restarts it.
    FileServerProcess server;
    server::FileServerClient client;
    ASSERT_NO_FATAL_FAILURE(AddUserAndLogIn(server, client, "erin", "pw"));
    TempDir local;
    WriteFile(local / "a.kiv", "first");
    std::string message;
    ASSERT_TRUE(client.UploadFile(local / "a.kiv", "", {}, message)) << message;

    // Every operation after a restart of the server (its connections are gone).
    std::vector<std::string> names;
    // Restart keeps the port and the data, so the client can reach the same address again. After
    // each restart, the next operation finds its connection gone, connects and logs in again with
    // the stored id and password, and retries once.
    server.Restart();
    EXPECT_TRUE(client.ListFiles("", names, message)) << message;
    EXPECT_EQ(names, std::vector<std::string>{"a.kiv"});
    server.Restart();
    EXPECT_TRUE(client.DownloadFile("a.kiv", local / "back.kiv", {}, message)) << message;
    EXPECT_EQ(ReadFile(local / "back.kiv"), "first");
    server.Restart();
    WriteFile(local / "a.kiv", "second");
    EXPECT_TRUE(client.UploadFile(local / "a.kiv", "", {}, message)) << message;
    server.Restart();
    EXPECT_TRUE(client.RenameFile("a.kiv", "b.kiv", message)) << message;
    server.Restart();
    EXPECT_TRUE(client.EraseFile("b.kiv", message)) << message;
    EXPECT_EQ(client.userName(), "erin");

    // With the server down the operation fails once, with its own text; it works again when
    // the server is back.
    server.Stop(SIGKILL);
    // With the server killed and not yet restarted, the reconnect fails and the call reports an
    // error text.
    EXPECT_FALSE(client.ListFiles("", names, message));
    EXPECT_FALSE(message.empty());
    server.Restart();
    EXPECT_TRUE(client.ListFiles("", names, message)) << message;

    // A connection without a login has no credentials to log in again with.
    ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), message));
    server.Restart();
    // No login happens here, so this failure adds nothing to the count below.
    EXPECT_FALSE(client.ListFiles("", names, message));
    const std::string log = server.Log();
    size_t logins = 0;
    // Counts each "login ok". The first login, the five restarts before ListFiles, DownloadFile,
    // UploadFile, RenameFile and EraseFile, and the restart that ends the outage give 1 + 5 + 1 =
    // 7.
    for (size_t at = log.find("login ok"); at != std::string::npos; at = log.find("login ok", at + 1)) ++logins;
    EXPECT_EQ(logins, 7u) << "one login, then one per restart that an operation found";
}

TEST(FileServerRestart, ARefusedLoginIsNotTriedAgain) {
    FileServerProcess server;
    server::FileServerClient client;
    ASSERT_NO_FATAL_FAILURE(AddUserAndLogIn(server, client, "fay", "old"));
    std::string message;
    // Changes the stored password while the client still holds the old one; the restart then cuts
    // the client's connection.
    ASSERT_EQ(server.Admin("passwd fay", "new"), 0);
    server.Restart();
    std::vector<std::string> names;
    // This request reconnects and tries the old password; the login is refused and the request
    // fails.
    EXPECT_FALSE(client.ListFiles("", names, message));
    // The old password is forgotten: the next request goes out without a login, and is refused.
    EXPECT_FALSE(client.ListFiles("", names, message));
    EXPECT_EQ(message, "Log in first");
    const std::string log = server.Log();
    EXPECT_NE(log.find("login as fay failed"), std::string::npos);
    // find and rfind agree only when the failure line occurs exactly once.
    EXPECT_EQ(log.find("login as fay failed"), log.rfind("login as fay failed")) << "one attempt only";
}

TEST(FileServerAdmin, AccountsAreManagedFromTheCommandLine) {
    FileServerProcess server;
    // Admin returns the command's exit status, 0 on success.
    EXPECT_EQ(server.Admin("adduser carol", "pw1"), 0);
    EXPECT_NE(server.Admin("adduser carol", "pw2"), 0);  // exists
    // A name containing | is refused; that character separates id and password in the login
    // payload.
    EXPECT_NE(server.Admin("adduser 'bad|name'", "pw"), 0);
    EXPECT_NE(server.Admin("adduser dave", ""), 0);  // empty password
    EXPECT_EQ(server.Admin("passwd carol", "pw2"), 0);
    server::FileServerClient client;
    std::string message;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), message));
    EXPECT_FALSE(client.Login("carol", "pw1", message));
    EXPECT_TRUE(client.Login("carol", "pw2", message)) << message;
    // deluser needs no input; running it twice fails the second time because the account is
    // already gone.
    EXPECT_EQ(server.Admin("deluser carol"), 0);
    EXPECT_NE(server.Admin("deluser carol"), 0);
    // Deleting the account stops logins with a password that worked before.
    EXPECT_FALSE(client.Login("carol", "pw2", message));
    // The password hash is argon2id, never the password itself.
    const std::string db = ReadFile(server.dataDir() + "/accounts.sqlite");
    EXPECT_EQ(db.find("pw2"), std::string::npos);
}

TEST(FileServerAdmin, ConnectionsThatDoNotLogInAreClosed) {
    // With a one-second login timeout, an idle connection must be closed by the server. The
    // ten-second receive timeout keeps the test from hanging if it is not; recv then returns -1
    // and the check fails.
    FileServerProcess server({"--login-timeout", "1"});
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(server.port()));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);
    EXPECT_NE(server.Log().find("no login in time"), std::string::npos);
}

}  // namespace
