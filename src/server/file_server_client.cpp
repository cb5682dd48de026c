/*
 * A TCP client for a file server built on POSIX sockets. Connect resolves the host and connects.
 * Login sends id|password and records the user id, account word and name. The list, erase, rename,
 * upload and download operations send packets made by BuildPacket and read replies through
 * reader_. Each operation runs inside WithReconnect, which, after a lost connection, reconnects,
 * logs in again with the stored credentials and retries once. Send and Receive set connectionLost_
 * on transport failures, which lets WithReconnect tell a broken connection from a refusal by the
 * server. Client returns one process-wide instance.
 */
#include "server/file_server_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/durable_file.h"
#include "platform/number_text.h"

namespace server {

namespace {

// Shown when a payload exceeds MaxPayloadSize.
const char* const RequestTooLargeText = "Request too large (names and texts must fit in 65527 bytes)";

// Replies of list, erase, rename and download carry at least 2 payload bytes: a shorter one
// means the header itself may not have arrived intact.
constexpr size_t MinReplyPayload = 2;

// Keeps the first `limit` bytes without cutting a UTF-8 sequence.
std::string LimitUtf8(std::string text, size_t limit) {
    // If the byte at the cut is a continuation byte (10xxxxxx), the cut moves back to the start of
    // its sequence, so the whole character is dropped. For "aé" (61 C3 A9) with limit 2, index 2
    // holds A9, the cut moves to 1, and the result is "a".
    if (text.size() <= limit) return text;
    size_t cut = limit;
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

const std::string& OrDefault(const std::string& payload, const std::string& fallback) {
    return payload.empty() ? fallback : payload;
}

// The server's message on success; on failure its text, or `fallback` when it sent none.
bool Outcome(const Packet& reply, uint8_t successCode, const char* fallback, std::string& message) {
    const bool ok = reply.category == category::File && reply.code == successCode;
    message = ok ? reply.payload : OrDefault(reply.payload, fallback);
    return ok;
}

// The part after the last '\' or '/', or the whole path.
std::string LastPathComponent(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void TuneSocket(int fd, int timeoutSeconds) {
    int one = 1;
    // TCP_NODELAY sends small request packets at once instead of holding them to coalesce.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A server that vanished without a word is found by the keepalive probes; one that is there
    // but never answers by the time-outs.
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    // With these time-outs, a blocked recv or send fails after timeoutSeconds instead of waiting
    // forever.
    const timeval timeout{timeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

}  // namespace

FileServerClient::~FileServerClient() { Disconnect(); }

// reader_ is detached from the socket together with it.
void FileServerClient::CloseSocket() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    reader_.Reset(-1);
}

// Unlike CloseSocket, this also forgets the login, so later operations fail with "Not connected"
// instead of reconnecting.
void FileServerClient::Disconnect() {
    CloseSocket();
    userId_ = -1;
    accountWord_ = 0;
    userName_.clear();
    credentials_.reset();
}

bool FileServerClient::RequireConnection(std::string& message) const {
    // A connection lost earlier is made again by the operation when a login is known.
    if (socket_ >= 0 || credentials_) return true;
    message = "Not connected";
    return false;
}

// Only the low 16 bits of the user id go into the packet header; before login the field is 0.
uint16_t FileServerClient::UserIdField() const { return userId_ >= 0 ? uint16_t(userId_ & 0xFFFF) : 0; }

// Tries each resolved address in order and keeps the first that connects. The socket is then
// tuned, and host and port are stored for Reconnect.
bool FileServerClient::Connect(const std::string& host, int port, std::string& message) {
    CloseSocket();
    credentials_.reset();  // a new connection needs its own login
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        message = "getaddrinfo failed";
        return false;
    }
    for (addrinfo* address = found; address; address = address->ai_next) {
        // SOCK_CLOEXEC keeps the socket out of child processes.
        const int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
            socket_ = fd;
            break;
        }
        close(fd);
    }
    freeaddrinfo(found);
    if (socket_ < 0) {
        message = "connect() failed (no address worked)";
        return false;
    }
    TuneSocket(socket_, replyTimeoutSeconds_);
    reader_.Reset(socket_);
    host_ = host;
    port_ = port;
    message.clear();
    return true;
}

bool FileServerClient::Reconnect() {
    // The credentials are copied first because Connect clears credentials_; Login stores them
    // again on success.
    const Credentials credentials = *credentials_;
    std::string ignored;
    if (!Connect(host_, port_, ignored)) {
        credentials_ = credentials;  // the server may be back for the next operation
        return false;
    }
    // Cleared so a loss during the login can be told apart from a refused login.
    connectionLost_ = false;
    if (Login(credentials.id, credentials.password, ignored)) return true;
    // A refused login (a changed password) forgets the credentials: they are not tried again.
    // A connection lost meanwhile (a server going down as it accepted) keeps them.
    if (connectionLost_) credentials_ = credentials;
    return false;
}

template <typename Operation>
bool FileServerClient::WithReconnect(std::string& message, Operation operation) {
    if (!RequireConnection(message)) return false;
    if (socket_ < 0) {
        // The connection was lost and the server could not be reached then.
        if (!Reconnect()) {
            message = "Not connected";
            return false;
        }
        return operation();
    }
    // Reset so that only a loss during this run triggers the retry.
    connectionLost_ = false;
    if (operation()) return true;
    if (!connectionLost_ || !credentials_) return false;
    // The first failure's text stays when the server cannot be reached again.
    const std::string firstFailure = message;
    if (!Reconnect()) {
        message = firstFailure;
        return false;
    }
    return operation();
}

bool FileServerClient::Send(const void* data, size_t size) {
    if (SendAll(socket_, data, size)) return true;
    connectionLost_ = true;
    return false;
}

ReadStatus FileServerClient::Receive(Packet& packet) {
    const ReadStatus status = ReadPacket(reader_, packet);
    // Only read failures mark the connection lost; a size field that is too small does not.
    if (status == ReadStatus::SizeFailed || status == ReadStatus::BodyFailed) connectionLost_ = true;
    return status;
}

bool FileServerClient::SendRequest(uint8_t category, uint8_t code, const std::string& payload,
                                   const char* sendFailText, std::string& message) {
    // Oversized payloads are refused before anything is sent, so the connection stays usable.
    if (payload.size() > MaxPayloadSize) {
        message = RequestTooLargeText;
        return false;
    }
    const auto packet = BuildPacket(category, code, UserIdField(), payload);
    if (!Send(packet.data(), packet.size())) {
        message = sendFailText;
        return false;
    }
    return true;
}

bool FileServerClient::ReceiveReply(Packet& reply, std::string& message) {
    if (Receive(reply) != ReadStatus::Ok) {
        message = "Receive failed";
        return false;
    }
    // A reply shorter than MinReplyPayload is rejected even when its code means success.
    if (reply.payload.size() < MinReplyPayload) {
        message = "Invalid packet size";
        return false;
    }
    return true;
}

bool FileServerClient::Login(const std::string& id, const std::string& password, std::string& message) {
    if (socket_ < 0) {
        message = "Not connected";
        return false;
    }
    if (!LoginOnce(id, password, message)) return false;
    credentials_ = Credentials{id, password};
    return true;
}

bool FileServerClient::LoginOnce(const std::string& id, const std::string& password, std::string& message) {
    // The login packet carries user id field 0, because no id is known yet.
    const std::string payload = id + "|" + password;
    if (payload.size() > MaxPayloadSize) {
        message = RequestTooLargeText;
        return false;
    }
    const auto packet = BuildPacket(category::Account, code::Login, 0, payload);
    if (!Send(packet.data(), packet.size())) {
        message = "send() failed";
        return false;
    }
    Packet reply;
    switch (Receive(reply)) {
        case ReadStatus::Ok: break;
        case ReadStatus::SizeFailed: message = "recv(totalSize) failed"; return false;
        case ReadStatus::SizeTooSmall: message = "Invalid packet size"; return false;
        case ReadStatus::BodyFailed: message = "recv(body) failed"; return false;
    }
    if (reply.category != category::Account) {
        message = "Unexpected response";
        return false;
    }
    if (reply.code == code::LoginFailure) {
        message = reply.payload;
        return false;
    }
    if (reply.code != code::LoginSuccess) {
        message = "Unexpected response";
        return false;
    }
    // Success payload layout: bytes 0-3 are the little-endian user id, 4-7 the account word, byte
    // 8 the name length, then the name. For example, a name length of 5 needs at least 14 bytes.
    const std::string& p = reply.payload;
    if (p.size() < 9) {
        message = "Invalid success payload";
        return false;
    }
    const auto byte = [&p](size_t i) { return uint32_t(uint8_t(p[i])); };
    const size_t nameLength = byte(8);
    if (9 + nameLength > p.size()) {
        message = "Invalid name length";
        return false;
    }
    userId_ = int32_t(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
    accountWord_ = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
    userName_ = p.substr(9, nameLength);
    // The message is cut to 255 bytes without splitting a UTF-8 character.
    message = LimitUtf8("Login success. ID=" + std::to_string(userId_) + ", Name=" + userName_, 255);
    return true;
}

bool FileServerClient::ListFiles(const std::string& folder, std::vector<std::string>& names, std::string& message) {
    names.clear();
    return WithReconnect(message, [&] { return ListOnce(folder, names, message); });
}

bool FileServerClient::ListOnce(const std::string& folder, std::vector<std::string>& names, std::string& message) {
    names.clear();
    // Empty, ".", "/" and "\" all request the top folder as ".".
    const bool top = folder.empty() || folder == "." || folder == "/" || folder == "\\";
    if (!SendRequest(category::File, code::List, top ? std::string(".") : folder, "Send failed", message))
        return false;
    Packet reply;
    if (!ReceiveReply(reply, message)) return false;
    if (reply.category != category::File || reply.code != code::ListSuccess) {
        message = OrDefault(reply.payload, "Unexpected response");
        return false;
    }
    size_t start = 0;
    // Splits on '|' and drops empty names: "a||b|" gives a and b. The <= bound lets the last name,
    // which has no trailing bar, be taken.
    while (start <= reply.payload.size()) {
        size_t bar = reply.payload.find('|', start);
        if (bar == std::string::npos) bar = reply.payload.size();
        if (bar > start) names.push_back(reply.payload.substr(start, bar - start));
        start = bar + 1;
    }
    message.clear();
    return true;
}

bool FileServerClient::SimpleRequest(uint8_t requestCode, const std::string& payload, uint8_t successCode,
                                     const char* fallback, std::string& message) {
    if (!SendRequest(category::File, requestCode, payload, "Send failed", message)) return false;
    Packet reply;
    if (!ReceiveReply(reply, message)) return false;
    return Outcome(reply, successCode, fallback, message);
}

bool FileServerClient::EraseFile(const std::string& serverName, std::string& message) {
    if (!RequireConnection(message)) return false;
    // An empty sanitized name is refused before any request is sent.
    const std::string name = SanitizeServerName(serverName);
    if (name.empty()) {
        message = "Invalid file name";
        return false;
    }
    return WithReconnect(message, [&] { return SimpleRequest(code::Erase, name, code::EraseSuccess, "Erase failed", message); });
}

bool FileServerClient::RenameFile(const std::string& oldName, const std::string& newName, std::string& message) {
    if (!RequireConnection(message)) return false;
    const std::string from = SanitizeServerName(oldName), to = SanitizeServerName(newName);
    if (from.empty() || to.empty()) {
        message = "Invalid file name";
        return false;
    }
    return WithReconnect(message, [&] {
        // Both names travel in one payload as from|to.
        return SimpleRequest(code::Rename, from + "|" + to, code::RenameSuccess, "Rename failed", message);
    });
}

bool FileServerClient::UploadFile(const std::string& localPath, const std::string& remoteName,
                                  const platform::TransferProgress& progress, std::string& message) {
    if (!RequireConnection(message)) return false;
    // Without a remote name, the local file's last path component is used; for example,
    // C:\scans\a.dat uploads as a.dat before sanitizing.
    const std::string name = SanitizeServerName(remoteName.empty() ? LastPathComponent(localPath) : remoteName);
    if (name.empty()) {
        message = "Invalid remote file name";
        return false;
    }
    return WithReconnect(message, [&] { return UploadOnce(localPath, name, progress, message); });
}

bool FileServerClient::UploadOnce(const std::string& localPath, const std::string& name,
                                  const platform::TransferProgress& progress, std::string& message) {
    const int fd = open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        message = "Cannot open local file";
        return false;
    }
    // Closes the descriptor on every return path.
    struct FdCloser {
        int fd;
        ~FdCloser() { close(fd); }
    } closer{fd};
    struct stat info {};
    // Only regular files are sent. A directory reports "Cannot open local file"; any other failure
    // reports "Cannot query file size".
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        message = S_ISDIR(info.st_mode) ? "Cannot open local file" : "Cannot query file size";
        return false;
    }
    const uint64_t size = uint64_t(info.st_size);
    // Upload runs in phases: Start with name|size, then chunk packets whose first payload byte is
    // phase::Chunk, then Complete. Data flows only after the server accepts Start.
    std::string start(1, char(phase::Start));
    start += name + "|" + std::to_string(size);
    if (!SendRequest(category::File, code::Upload, start, "Send start failed", message)) return false;

    Packet reply;
    if (Receive(reply) != ReadStatus::Ok) {
        message = "Start ack failed";
        return false;
    }
    if (reply.category != category::File || reply.code != code::UploadAccepted) {
        message = OrDefault(reply.payload, "Start refused");
        return false;
    }
    if (progress) progress(0, int64_t(size));

    // One buffer holds the header, the phase byte and the data. Each read fills the space after
    // them, so every packet is sent without copying.
    std::vector<uint8_t> chunk(PacketHeaderSize + 1 + UploadChunkSize);
    uint64_t sent = 0;
    for (;;) {
        const ssize_t got = read(fd, chunk.data() + PacketHeaderSize + 1, UploadChunkSize);
        // An interrupted read is retried; end of file or a read error ends the loop.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // The header is rewritten for each chunk because the payload length (data plus phase byte)
        // can differ on the last chunk.
        WritePacketHeader(chunk.data(), category::File, code::Upload, UserIdField(), size_t(got) + 1);
        chunk[PacketHeaderSize] = phase::Chunk;
        if (!Send(chunk.data(), PacketHeaderSize + 1 + size_t(got))) {
            message = "Send chunk failed";
            return false;
        }
        sent += uint64_t(got);
        if (progress) progress(int64_t(sent), int64_t(size));
    }
    // A read error, or a file whose length changed during sending, fails before Complete is sent.
    if (sent != size) {
        message = "File read interrupted";
        return false;
    }
    if (!SendRequest(category::File, code::Upload, std::string(1, char(phase::Complete)), "Send complete failed",
                     message))
        return false;
    if (Receive(reply) != ReadStatus::Ok) {
        message = "Completion ack failed";
        return false;
    }
    return Outcome(reply, code::UploadSuccess, "Upload failed", message);
}

bool FileServerClient::DownloadFile(const std::string& serverName, const std::string& localPath,
                                    const platform::TransferProgress& progress, std::string& message) {
    if (!RequireConnection(message)) return false;
    const std::string name = SanitizeServerName(serverName);
    if (name.empty()) {
        message = "Invalid server file name";
        return false;
    }
    return WithReconnect(message, [&] { return DownloadOnce(name, localPath, progress, message); });
}

bool FileServerClient::DownloadOnce(const std::string& name, const std::string& localPath,
                                    const platform::TransferProgress& progress, std::string& message) {
    // Session files hold patient data: private to the user. Until the commit the bytes are in a
    // hidden temporary file that is removed on every failure.
    platform::DurableFile file(localPath, platform::PrivateFileMode);
    // The local temporary file is created before any request, so an unusable destination fails
    // without contacting the server.
    if (file.error() != 0) {
        message = "Cannot create local file";
        return false;
    }
    const auto fail = [&message](const std::string& text) {
        message = text;
        return false;
    };
    if (!SendRequest(category::File, code::Download, name, "Send download request failed", message)) return false;

    Packet packet;
    if (Receive(packet) != ReadStatus::Ok) return fail("Receive start-ack failed");
    if (packet.payload.size() < MinReplyPayload) return fail("Invalid start-ack packet");
    if (packet.category == category::File && packet.code == code::FileFailure)
        return fail(OrDefault(packet.payload, "Download start refused"));
    if (packet.category != category::File || packet.code != code::DownloadStart)
        return fail(OrDefault(packet.payload, "Unexpected start response"));
    // The size follows the first '|', or is the whole payload when there is none; for example,
    // "a.dat|1024" gives 1024.
    const size_t bar = packet.payload.find('|');
    uint64_t total = 0;
    if (!platform::ParseUnsigned(bar == std::string::npos ? std::string_view(packet.payload)
                                                          : std::string_view(packet.payload).substr(bar + 1),
                                 total))
        return fail("Invalid file size in the server's reply");
    if (progress) progress(0, int64_t(total));

    // A total of 0 disables both the overflow check and the final length check.
    uint64_t received = 0;
    for (;;) {
        if (Receive(packet) != ReadStatus::Ok) return fail("Receive data failed");
        const bool data = packet.category == category::File && packet.code == code::DownloadData;
        // A data packet may carry a single byte (the last byte of a file, or a 1-byte file).
        if (!data && packet.payload.size() < MinReplyPayload) return fail("Invalid data packet");
        if (data) {
            // Empty data packets are skipped.
            if (packet.payload.empty()) continue;
            // A server that keeps sending past the announced size would fill the disk.
            if (total != 0 && received + packet.payload.size() > total) return fail("Received more data than announced");
            file.Write(packet.payload.data(), packet.payload.size());
            if (file.error() != 0) return fail("Write to local file failed");
            received += packet.payload.size();
            if (progress) progress(int64_t(received), int64_t(total));
            continue;
        }
        if (packet.category == category::File && packet.code == code::DownloadEnd) break;
        if (packet.category == category::File && packet.code == code::FileFailure)
            return fail(OrDefault(packet.payload, "Download failed"));
        return fail(OrDefault(packet.payload, "Unexpected packet"));
    }
    if (total != 0 && received != total) {
        // The user's file stays as it was; what came is kept beside it.
        file.CommitTo(localPath + ".partial");
        return fail("Incomplete file received");
    }
    // Commit puts the finished temporary file at localPath; the final progress call then reports
    // completion.
    if (file.Commit() != 0) return fail("Write to local file failed");
    if (progress && total != 0) progress(int64_t(total), int64_t(total));
    message = "Download completed";
    return true;
}

// Function-local static: created on first use and destroyed at exit, when its destructor
// disconnects.
FileServerClient& Client() {
    static FileServerClient client;
    return client;
}

}  // namespace server
