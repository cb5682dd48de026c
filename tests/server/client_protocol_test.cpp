// The protocol client against a scripted server: what it sends, and how it treats every kind
// of reply, including malformed ones.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/state_fixture.h"
#include "fake_server.h"
#include "server/file_server_client.h"
#include "server/listed_name.h"

namespace {

using testing_support::FakeServer;
using testing_support::RawPacket;
using testing_support::TempDir;

// Builds a scripted login success reply. The id fills payload bytes 0 to 3, lowest byte first, so
// 70000 (0x00011170) becomes 70 11 01 00. Byte 4 is 7, bytes 5 to 7 stay zero, byte 8 holds the
// name length, and the name follows. Passing nameLength lets a case state a length that disagrees
// with the name actually sent.
std::string LoginReply(int32_t id, const std::string& name, int nameLength = -1) {
    std::string payload(9, '\0');
    for (int i = 0; i < 4; ++i) payload[i] = char(uint32_t(id) >> (8 * i));
    payload[4] = 7;
    payload[8] = char(nameLength >= 0 ? nameLength : int(name.size()));
    return RawPacket(1, 0, payload + name);
}

// Reads the file back in binary mode, with no newline translation, so downloaded bytes compare
// exactly.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// test reads or uploads them.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Starts the fake server with its scripted replies, then connects a fresh client to its port. A
// failed connect is only an EXPECT, so the case goes on and fails later with the client's own
// message.
struct Connected {
    explicit Connected(std::vector<std::string> replies) : server(std::move(replies)) {
        std::string message;
        EXPECT_TRUE(client.Connect("127.0.0.1", server.port(), message)) << message;
    }
    FakeServer server;
    // Declared after server, so the client is destroyed first, while the server still exists.
    server::FileServerClient client;
};

// Every operation of a client that never connected fails and sets message to the same fixed text,
// whatever its arguments.
TEST(ClientProtocol, EveryOperationNeedsAConnection) {
    server::FileServerClient client;
    std::string message;
    std::vector<std::string> names;
    EXPECT_FALSE(client.Login("a", "b", message));
    EXPECT_EQ(message, "Not connected");
    EXPECT_FALSE(client.ListFiles("", names, message));
    EXPECT_EQ(message, "Not connected");
    EXPECT_FALSE(client.UploadFile("/etc/hostname", "", {}, message));
    EXPECT_EQ(message, "Not connected");
    EXPECT_FALSE(client.DownloadFile("x", "/tmp/x", {}, message));
    EXPECT_EQ(message, "Not connected");
    EXPECT_FALSE(client.EraseFile("x", message));
    EXPECT_EQ(message, "Not connected");
    EXPECT_FALSE(client.RenameFile("x", "y", message));
    EXPECT_EQ(message, "Not connected");
}

// The two failures carry different texts. Name resolution fails for the reserved .invalid domain.
// A port whose listener is gone fails at the connect stage.
TEST(ClientProtocol, ConnectFailuresNameTheStep) {
    server::FileServerClient client;
    std::string message;
    EXPECT_FALSE(client.Connect("no-such-host.invalid", 7777, message));
    EXPECT_EQ(message, "getaddrinfo failed");
    FakeServer closed({});
    // The port is read before the listener closes, so the connect below aims at a port nobody
    // listens on any more.
    const int port = closed.port();
    closed.Requests();  // closes the listener
    EXPECT_FALSE(client.Connect("127.0.0.1", port, message));
    EXPECT_EQ(message, "connect() failed (no address worked)");
    EXPECT_FALSE(client.connected());
}

TEST(ClientProtocol, AServerThatNeverAnswersFailsTheOperationInsteadOfBlockingIt) {
    // Listening but never accepting: the kernel completes the connection, nobody reads or replies.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address means port 0, so bind picks a free port, which getsockname then reads
    // back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    server::FileServerClient client;
    // A short reply timeout makes the unanswered login give up. Without it this test would block.
    client.SetReplyTimeout(1);
    std::string message;
    ASSERT_TRUE(client.Connect("127.0.0.1", ntohs(address.sin_port), message));
    EXPECT_FALSE(client.Login("someone", "pw", message));
    // Timing out gives the same message as a reply that never arrives (the "nothing at all" login
    // case).
    EXPECT_EQ(message, "recv(totalSize) failed");
    close(listener);
}

// Each case scripts exactly one reply and checks the result, the message and whether userId()
// became non-negative. The request sent must be identical in every case.
TEST(ClientProtocol, LoginRepliesTable) {
    struct Case {
        const char* what;
        std::string reply;
        bool ok;
        std::string message;
    } cases[] = {
        {"success", LoginReply(70000, "Dr Who"), true, "Login success. ID=70000, Name=Dr Who"},
        {"empty name, payload exactly 9", LoginReply(3, ""), true, "Login success. ID=3, Name="},
        {"name length one too long", LoginReply(3, "abc", 4), false, "Invalid name length"},
        {"payload under 9", RawPacket(1, 0, "12345678"), false, "Invalid success payload"},
        {"failure text", RawPacket(1, 1, "Wrong ID or password"), false, "Wrong ID or password"},
        {"failure without text", RawPacket(1, 1, ""), false, ""},
        {"wrong category", RawPacket(5, 0, "xx"), false, "Unexpected response"},
        {"unknown code", RawPacket(1, 9, "xx"), false, "Unexpected response"},
        {"size below header", RawPacket(1, 0, "", 7), false, "Invalid packet size"},
        {"body cut short", RawPacket(1, 0, "", 40), false, "recv(body) failed"},
        {"nothing at all", "", false, "recv(totalSize) failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Connected link({c.reply});
        std::string message;
        EXPECT_EQ(link.client.Login("user", "pass|word", message), c.ok);
        EXPECT_EQ(message, c.message);
        // userId() stays negative unless the login succeeded, even after a success-coded reply
        // whose payload is then rejected.
        EXPECT_EQ(link.client.userId() >= 0, c.ok);
        link.client.Disconnect();
        const auto& requests = link.server.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].category, 1);
        EXPECT_EQ(requests[0].code, 0);
        // Before any login, the request's user id field is 0.
        EXPECT_EQ(requests[0].userId, 0);
        // User and password are joined with one bar and the password's own bar is sent as is,
        // giving user|pass|word.
        EXPECT_EQ(requests[0].payload, "user|pass|word");
    }
}

TEST(ClientProtocol, LoggedInIdTravelsAsItsLow16Bits) {
    Connected link({LoginReply(70000, "n"), RawPacket(5, 10, "||")});
    std::string message;
    std::vector<std::string> names;
    ASSERT_TRUE(link.client.Login("n", "p", message));
    // Byte 4 of the login reply, 7, comes back as accountWord().
    EXPECT_EQ(link.client.accountWord(), 7u);
    EXPECT_TRUE(link.client.ListFiles("/", names, message));
    link.client.Disconnect();
    const auto& requests = link.server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The stored id 70000 travels as its low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(requests[1].userId, 4464);
    // A listing of "/" is sent as ".".
    EXPECT_EQ(requests[1].payload, ".");
}

// Code 10 replies are split on bars with empty parts dropped, so "a.kiv||b.kiv|" gives two names
// and "||" none. Payloads of zero or one byte are refused as an invalid size. A reply of another
// category hands its payload text on as the message. A size below the header reports "Receive
// failed" here, unlike login.
TEST(ClientProtocol, ListRepliesTable) {
    struct Case {
        const char* what;
        std::string reply;
        bool ok;
        std::vector<std::string> names;
        std::string message;
    } cases[] = {
        {"doubled and trailing bars", RawPacket(5, 10, "a.kiv||b.kiv|"), true, {"a.kiv", "b.kiv"}, ""},
        {"empty list", RawPacket(5, 10, "||"), true, {}, ""},
        {"one name", RawPacket(5, 10, "case1.kiv"), true, {"case1.kiv"}, ""},
        {"size 8", RawPacket(5, 10, ""), false, {}, "Invalid packet size"},
        {"size 9", RawPacket(5, 10, "a"), false, {}, "Invalid packet size"},
        {"size below header", RawPacket(5, 10, "", 3), false, {}, "Receive failed"},
        {"refusal text", RawPacket(5, 6, "Log in first"), false, {}, "Log in first"},
        {"wrong category", RawPacket(1, 10, "a|b"), false, {}, "a|b"},
        {"connection closed", "", false, {}, "Receive failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Connected link({c.reply});
        // Both outputs start stale, so every case also proves the call overwrites them: the
        // message is cleared on success and the list is emptied on failure.
        std::string message = "stale";
        std::vector<std::string> names = {"stale"};
        EXPECT_EQ(link.client.ListFiles("", names, message), c.ok);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(message, c.message);
    }
}

// Names are sanitised before sending, so "a/b:c" becomes "a_b_c" and "new?name" becomes
// "new_name". A rename joins both with a bar. Erase sends code 4 and expects 11, rename sends 5
// and expects 12. A code 6 refusal hands its text on, but one under two bytes is an invalid size.
TEST(ClientProtocol, EraseAndRenameReplies) {
    struct Case {
        const char* what;
        bool rename;
        std::string reply;
        bool ok;
        std::string message;
    } cases[] = {
        {"erase ok", false, RawPacket(5, 11, "Erased a_b_c"), true, "Erased a_b_c"},
        {"erase refused", false, RawPacket(5, 6, "File not found: a_b_c"), false, "File not found: a_b_c"},
        {"erase short reply", false, RawPacket(5, 6, "x"), false, "Invalid packet size"},
        {"rename ok", true, RawPacket(5, 12, "Renamed"), true, "Renamed"},
        {"rename refused", true, RawPacket(5, 6, "exists"), false, "exists"},
        {"rename short reply", true, RawPacket(5, 6, ""), false, "Invalid packet size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Connected link({c.reply});
        std::string message;
        EXPECT_EQ(c.rename ? link.client.RenameFile("a/b:c", "new?name", message) : link.client.EraseFile("a/b:c", message),
                  c.ok);
        EXPECT_EQ(message, c.message);
        link.client.Disconnect();
        const auto& requests = link.server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].code, c.rename ? 5 : 4);
        EXPECT_EQ(requests[0].payload, c.rename ? "a_b_c|new_name" : "a_b_c");
    }
}

// These are refused before anything is sent. No reply is scripted, so a request would have failed
// with a receive error instead. A 70000-character name cannot be framed in one request and is
// refused with a message mentioning "too large".
TEST(ClientProtocol, NamesThatSanitiseToNothingOrCannotBeFramedAreRefusedLocally) {
    Connected link({});
    std::string message;
    EXPECT_FALSE(link.client.EraseFile("", message));
    EXPECT_EQ(message, "Invalid file name");
    EXPECT_FALSE(link.client.RenameFile("a", "", message));
    EXPECT_EQ(message, "Invalid file name");
    EXPECT_FALSE(link.client.DownloadFile("", "/tmp/never", {}, message));
    EXPECT_EQ(message, "Invalid server file name");
    EXPECT_FALSE(link.client.EraseFile(std::string(70000, 'a'), message));
    EXPECT_NE(message.find("too large"), std::string::npos) << message;
    // Each of the nine characters between a and b becomes its own underscore, so the length is
    // kept.
    EXPECT_EQ(server::SanitizeServerName("a\"*/:<>?\\|b"), "a_________b");
}

// Upload sends a start request (byte 0, then name|size), data chunks each led by byte 1, and a
// completion of the single byte 2. Only start and completion are answered, with codes 7 and 8.
// Chunks get no reply.
TEST(ClientProtocol, UploadSendsStartChunksAndComplete) {
    TempDir dir;
    const std::string content(40000, 'q');
    WriteFile(dir / "scan.kiv", content);
    Connected link({RawPacket(5, 7, "ok"), RawPacket(5, 8, "Uploaded scan.kiv")});
    std::vector<std::pair<int64_t, int64_t>> progress;
    std::string message;
    EXPECT_TRUE(link.client.UploadFile(dir / "scan.kiv", "", [&](int64_t d, int64_t t) { progress.emplace_back(d, t); },
                                       message));
    EXPECT_EQ(message, "Uploaded scan.kiv");
    const auto& requests = link.server.Requests();
    ASSERT_EQ(requests.size(), 5u);  // start, 3 chunks, complete
    EXPECT_EQ(requests[0].payload, std::string(1, '\0') + "scan.kiv|40000");
    std::string sent;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(requests[i].payload[0], 1);
        // A chunk payload holds the marker plus at most 16376 file bytes. 40000 bytes do not fit
        // in two chunks (2 × 16376 = 32752) and take three.
        EXPECT_LE(requests[i].payload.size(), 16377u);
        sent += requests[i].payload.substr(1);
    }
    // Concatenating the chunk bodies in order must give back the file exactly.
    EXPECT_EQ(sent, content);
    EXPECT_EQ(requests[4].payload, std::string(1, '\2'));
    // Progress is reported four times. Only the first, before any chunk, and the last, with all
    // 40000 bytes done, are pinned.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress.front(), std::make_pair(int64_t(0), int64_t(40000)));
    EXPECT_EQ(progress.back(), std::make_pair(int64_t(40000), int64_t(40000)));
}

// The start request carries the sanitised remote name ("renamed:name" becomes "renamed_name")
// instead of the local one, with size 0. No chunk follows, and progress is reported once as (0,
// 0).
TEST(ClientProtocol, UploadOfEmptyFileSendsNoChunk) {
    TempDir dir;
    WriteFile(dir / "empty", "");
    Connected link({RawPacket(5, 7, "ok"), RawPacket(5, 8, "done")});
    std::vector<std::pair<int64_t, int64_t>> progress;
    std::string message;
    EXPECT_TRUE(link.client.UploadFile(dir / "empty", "renamed:name", [&](int64_t d, int64_t t) { progress.emplace_back(d, t); },
                                       message));
    const auto& requests = link.server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].payload, std::string(1, '\0') + "renamed_name|0");
    EXPECT_EQ(requests[1].payload, std::string(1, '\2'));
    EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}}));
}

// A refusal with text passes it on. A silent refusal, a missing reply or an unreadable one gets a
// fixed message naming the stage that failed, start or completion.
TEST(ClientProtocol, UploadFailuresTable) {
    TempDir dir;
    WriteFile(dir / "f", "abc");
    struct Case {
        const char* what;
        std::vector<std::string> replies;
        std::string message;
    } cases[] = {
        {"start refused with text", {RawPacket(5, 6, "Not enough space")}, "Not enough space"},
        {"start refused silently", {RawPacket(5, 6, "")}, "Start refused"},
        {"no start ack", {}, "Start ack failed"},
        {"completion refused", {RawPacket(5, 7, "ok"), RawPacket(5, 6, "")}, "Upload failed"},
        {"completion with text", {RawPacket(5, 7, "ok"), RawPacket(5, 6, "Upload incomplete")}, "Upload incomplete"},
        {"no completion ack", {RawPacket(5, 7, "ok"), RawPacket(5, 8, "", 4)}, "Completion ack failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Connected link(c.replies);
        std::string message;
        EXPECT_FALSE(link.client.UploadFile(dir / "f", "", {}, message));
        EXPECT_EQ(message, c.message);
    }
    // Local problems are found before any request. A missing file and a folder both fail to open,
    // on a link with no scripted replies.
    Connected link({});
    std::string message;
    EXPECT_FALSE(link.client.UploadFile(dir / "missing", "", {}, message));
    EXPECT_EQ(message, "Cannot open local file");
    EXPECT_FALSE(link.client.UploadFile(dir.path(), "x", {}, message));
    EXPECT_EQ(message, "Cannot open local file");
}

// One download scenario: the scripted reply stream, the expected result and message, and what any
// leftover .partial file must hold.
struct DownloadCase {
    const char* what;
    std::vector<std::string> replies;
    bool ok;
    std::string message;
    std::string partial;  // expected contents of the .partial file ("" = none left)
};

// A case's replies are concatenated into one scripted string, so start ack, data and end arrive as
// a single stream. Only "early end" keeps a .partial file, holding the three bytes received of the
// announced ten.
TEST(ClientProtocol, DownloadRepliesTable) {
    const std::string one = RawPacket(5, 3, "x");
    const DownloadCase cases[] = {
        {"whole file in 1-byte packets", {RawPacket(5, 2, "f|3") + one + one + one + RawPacket(5, 4, "done")}, true,
         "Download completed", ""},
        {"size without name", {RawPacket(5, 2, "10") + RawPacket(5, 3, "0123456789") + RawPacket(5, 4, "done")}, true,
         "Download completed", ""},
        {"size 0 ignores what arrived", {RawPacket(5, 2, "f|0") + RawPacket(5, 3, "abc") + RawPacket(5, 4, "done")},
         true, "Download completed", ""},
        {"early end", {RawPacket(5, 2, "f|10") + RawPacket(5, 3, "abc") + RawPacket(5, 4, "done")}, false,
         "Incomplete file received", "abc"},
        {"refused with text", {RawPacket(5, 6, "File not found: f")}, false, "File not found: f", ""},
        {"start reply too short", {RawPacket(5, 6, "")}, false, "Invalid start-ack packet", ""},
        {"size not a number", {RawPacket(5, 2, "f|12abc")}, false, "Invalid file size in the server's reply", ""},
        {"size empty", {RawPacket(5, 2, "f|")}, false, "Invalid file size in the server's reply", ""},
        {"unexpected start", {RawPacket(5, 9, "")+"x"}, false, "Invalid start-ack packet", ""},
        {"unexpected start code", {RawPacket(5, 9, "??")}, false, "??", ""},
        {"connection lost mid-file", {RawPacket(5, 2, "f|10") + RawPacket(5, 3, "abc")}, false, "Receive data failed", ""},
        {"server failure mid-file", {RawPacket(5, 2, "f|10") + RawPacket(5, 6, "")+ "x"}, false, "Invalid data packet", ""},
        {"server failure with text", {RawPacket(5, 2, "f|10") + RawPacket(5, 6, "Read error")}, false, "Read error", ""},
        {"wrong category mid-file", {RawPacket(5, 2, "f|10") + RawPacket(1, 3, "zz")}, false, "zz", ""},
        {"no start reply", {}, false, "Receive start-ack failed", ""},
        {"more than announced", {RawPacket(5, 2, "f|2") + RawPacket(5, 3, "abc") + RawPacket(5, 4, "done")}, false,
         "Received more data than announced", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir / "case.kiv";
        // The target already holds "precious": success replaces it and every failure leaves it as
        // it was.
        WriteFile(target, "precious");
        Connected link(c.replies);
        std::string message;
        EXPECT_EQ(link.client.DownloadFile("f", target, {}, message), c.ok);
        EXPECT_EQ(message, c.message);
        if (c.ok) {
            EXPECT_NE(ReadFile(target), "precious");
        } else {
            EXPECT_EQ(ReadFile(target), "precious") << "a failed download must not touch the user's file";
        }
        // The .partial file exists exactly when the case names its contents. The directory count
        // then rules out any other file left beside the target.
        EXPECT_EQ(std::filesystem::exists(target + ".partial"), !c.partial.empty());
        if (!c.partial.empty()) {
            EXPECT_EQ(ReadFile(target + ".partial"), c.partial);
        }
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
        EXPECT_EQ(files, c.partial.empty() ? 1u : 2u) << "no temporary file left behind";
    }
}

// The name check and the path builder agree on every case. Plain names are appended to the folder
// with one slash, including UTF-8 names and names of exactly 255 bytes. Refused names leave the
// path untouched: empty, dot names, any "..", either separator, a drive colon, a leading dot,
// control characters, a bar, or 256 bytes.
TEST(ClientProtocol, OnlyPlainListedNamesBecomeLocalFiles) {
    struct Case {
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"study1.kiv", true}, {"a b (2).kiv", true}, {"\xc3\xa9t\xc3\xa9.kiv", true}, {std::string(255, 'n'), true},
        {"", false}, {".", false}, {"..", false}, {"../up.kiv", false}, {"a..b", false}, {"/etc/passwd", false},
        {"sub/x.kiv", false}, {"sub\\x.kiv", false}, {"C:x.kiv", false}, {".hidden", false},
        {std::string(256, 'n'), false}, {"tab\there", false}, {std::string("nul\0x", 5), false}, {"a|b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server::IsPlainFileName(c.name), c.plain);
        std::string path = "unchanged", message;
        EXPECT_EQ(server::LocalPathForListedName("/home/u/downloads", c.name, path, message), c.plain);
        if (c.plain) {
            EXPECT_EQ(path, "/home/u/downloads/" + c.name);
        } else {
            EXPECT_EQ(path, "unchanged");
            EXPECT_NE(message.find("is not a plain file name"), std::string::npos) << message;
            // The refusal message contains no tab or NUL even when the name did.
            EXPECT_EQ(message.find_first_of(std::string("\t\0", 2)), std::string::npos) << "shown without control characters";
        }
    }
}

TEST(ClientProtocol, DownloadReportsProgressAndWritesTheFile) {
    TempDir dir;
    Connected link({RawPacket(5, 2, "f|5") + RawPacket(5, 3, "hel") + RawPacket(5, 3, "lo") + RawPacket(5, 4, "end")});
    std::vector<std::pair<int64_t, int64_t>> progress;
    std::string message;
    ASSERT_TRUE(link.client.DownloadFile("f", dir / "new.kiv", [&](int64_t d, int64_t t) { progress.emplace_back(d, t); },
                                         message));
    EXPECT_EQ(ReadFile(dir / "new.kiv"), "hello");
    // Progress is reported as (0,5) before data, then the running total after each packet (3, then
    // 5), and (5,5) once more at the end.
    EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{0, 5}, {3, 5}, {5, 5}, {5, 5}}));
}

// The local file is created before any request goes out, so an unwritable target fails with no
// traffic and the server records nothing.
TEST(ClientProtocol, DownloadIntoMissingFolderFailsBeforeAsking) {
    Connected link({});
    std::string message;
    EXPECT_FALSE(link.client.DownloadFile("f", "/nonexistent-folder/x.kiv", {}, message));
    EXPECT_EQ(message, "Cannot create local file");
    link.client.Disconnect();
    EXPECT_TRUE(link.server.Requests().empty());
}

}  // namespace
