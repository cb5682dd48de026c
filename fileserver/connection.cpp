/*
 * Serves one client socket for its whole life. Run reads packets in a loop, and Handle dispatches
 * them to login or to the per-user list, erase, rename, download and upload handlers, each of
 * which answers with one or more reply packets. Before login, the receive timeout counts down to a
 * deadline fixed at construction; after login it is cleared and TCP keepalive is turned on. An
 * upload spans many packets: its start reserves quota and opens a temporary file, data chunks are
 * gathered into writes of about 1 MiB, and its complete packet commits the file. Any other
 * request, or closing the connection, abandons the upload and releases its reservation.
 */
#include "connection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/durable_file.h"
#include "platform/number_text.h"
#include "server/wire_packet.h"
#include "server_log.h"

namespace fileserver {

using server::Packet;
namespace category = server::category;
namespace code = server::code;

namespace {

// Requests other than upload chunks carry names and short texts; anything longer is hostile.
constexpr size_t MaxRequestText = 4096;
// Download data packets carry this many file bytes (the largest multiple of 16 that fits).
constexpr size_t DownloadChunkSize = 65520;
// Upload chunks are small (16 KiB); they reach the disk in writes of about this size.
constexpr size_t UploadWriteSize = 1 << 20;

std::string SizeText(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// After login the connection may stay idle for hours; keepalive probes find a peer that is gone.
void KeepAlive(int fd) {
    // After 60 s without traffic the kernel probes every 10 s and drops the peer after 6
    // unanswered probes, which is about 60 + 6 × 10 = 120 s in all.
    int one = 1, idleSeconds = 60, intervalSeconds = 10, probes = 6;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// Splits microseconds into seconds and remainder, for example 2,500,000 µs into 2 s and 500,000
// µs. An all-zero timeval disables the timeout, which is what login uses.
void SetReceiveTimeout(int fd, std::chrono::microseconds timeout) {
    timeval value{time_t(timeout.count() / 1000000), suseconds_t(timeout.count() % 1000000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

// One instance per connection, run to completion by ServeConnection. The referenced services are
// shared and must outlive it.
class Connection {
public:
    // The deadline is set once here, so every login attempt before success draws on the same time
    // budget.
    Connection(int fd, std::string peer, std::string address, ServerServices services)
        : fd_(fd), peer_(std::move(peer)), address_(std::move(address)), accounts_(services.accounts),
          storage_(services.storage), logins_(services.logins), reader_(fd),
          loginDeadline_(LoginGuard::Clock::now() + std::chrono::seconds(services.storage.config().loginTimeoutSeconds)) {}

    void Run();

private:
    struct Upload {
        std::string name;
        std::unique_ptr<platform::DurableFile> file;  // in the server's temporary area
        // `size` is the announced size, held as a quota reservation until FinishUpload or
        // AbandonUpload releases it. `received` counts the data bytes accepted so far.
        uint64_t size = 0, received = 0;
        // Once this is set, further chunks are read and dropped, which keeps the client in step
        // until its complete packet.
        std::string failure;  // set when the upload can no longer succeed
        std::string pending;  // chunks gathered into larger writes
    };

    // False when the connection must close.
    bool Handle(const Packet& request);
    // False when the connection must close.
    bool HandleLogin(const std::string& payload);
    void HandleList(const std::string& folder);
    void HandleErase(const std::string& name);
    void HandleRename(const std::string& payload);
    void HandleDownload(const std::string& name);
    bool HandleUpload(const std::string& payload);
    void StartUpload(const std::string& text);
    void FinishUpload();
    void AbandonUpload(const std::string& why);
    // Writes the gathered chunks; a refusing disk sets the upload's failure.
    void FlushUpload(Upload& up);

    // Still attempts the send after an earlier failure, but returns false once any send on this
    // connection has failed.
    bool Reply(uint8_t category, uint8_t code, const std::string& payload);
    bool Fail(const std::string& what, const std::string& text) {
        Log(what + " refused: " + text);
        return Reply(category::File, code::FileFailure, text);
    }
    void Log(const std::string& text) const { LogLine(peer_, user_ ? user_->name : "", text); }

    int fd_;
    std::string peer_, address_;
    AccountStore& accounts_;
    UserStorage& storage_;
    LoginGuard& logins_;
    server::SocketReader reader_;
    const LoginGuard::Clock::time_point loginDeadline_;
    // Counts wrong logins on this connection. Reaching the configured loginFailuresPerConnection
    // closes it.
    int failedLogins_ = 0;
    // Set by the first successful login. A later login replaces it.
    std::optional<Account> user_;
    // Present only between an accepted start and its completion or abandonment.
    std::optional<Upload> upload_;
    bool sendFailed_ = false;
};

bool Connection::Reply(uint8_t cat, uint8_t replyCode, const std::string& payload) {
    // The header id field holds the low 16 bits of the user id, or 0 before login. For example, id
    // 70000 gives 70000 & 0xFFFF = 4464.
    const auto packet = server::BuildPacket(cat, replyCode, user_ ? uint16_t(user_->id & 0xFFFF) : 0, payload);
    if (!server::SendAll(fd_, packet.data(), packet.size())) sendFailed_ = true;
    return !sendFailed_;
}

void Connection::Run() {
    Log("connected");
    Packet request;
    for (;;) {
        // The remaining time is recomputed every pass. With a 30 s deadline and 12 s already
        // spent, the next read may wait 18 s.
        if (!user_) {
            // Until it logs in, a connection holds its slot only briefly.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(loginDeadline_ - LoginGuard::Clock::now());
            if (left.count() <= 0) {
                Log("no login in time, closing");
                break;
            }
            SetReceiveTimeout(fd_, left);
        }
        errno = 0;  // tells a receive time-out (EAGAIN) from the peer hanging up
        // SizeFailed means the size field could not be read. errno then tells a timeout from a
        // hang-up.
        const auto status = server::ReadPacket(reader_, request);
        if (status == server::ReadStatus::SizeFailed) {
            Log(errno == EAGAIN || errno == EWOULDBLOCK ? "no login in time, closing" : "disconnected");
            break;
        }
        if (status != server::ReadStatus::Ok) {
            Log(status == server::ReadStatus::SizeTooSmall ? "malformed packet size, closing" : "truncated packet, closing");
            break;
        }
        if (!Handle(request) || sendFailed_) break;
    }
    // Gives back the quota reserved for an upload the client left unfinished.
    if (upload_) AbandonUpload("connection closed");
    close(fd_);
}

bool Connection::Handle(const Packet& request) {
    // Anything other than an upload data or complete packet, including a new upload start, ends an
    // active upload before it is handled.
    const bool uploadPacket = request.category == category::File && request.code == code::Upload;
    if (upload_ && !(uploadPacket && !request.payload.empty() && request.payload[0] != char(server::phase::Start)))
        AbandonUpload("another request arrived");
    // Upload packets are exempt because they carry file data. Any other request over 4096 bytes
    // closes the connection.
    if (!uploadPacket && request.payload.size() > MaxRequestText) {
        Log("oversize request, closing");
        return false;
    }
    // Login is accepted at any time, so a logged-in connection can log in again.
    if (request.category == category::Account && request.code == code::Login) return HandleLogin(request.payload);
    if (request.category != category::File) {
        Log("unknown request category " + std::to_string(request.category) + ", closing");
        return false;
    }
    // Before login, file requests get a refusal and the connection stays open. Upload data, which
    // has no answer the client expects, closes it instead.
    if (!user_) {
        // Chunks without an accepted start cannot be answered in step with the client.
        if (uploadPacket && !request.payload.empty() && request.payload[0] != char(server::phase::Start)) {
            Log("upload data without a login, closing");
            return false;
        }
        Fail("request before login", "Log in first");
        return true;
    }
    switch (request.code) {
        case code::List: HandleList(request.payload); return true;
        case code::Erase: HandleErase(request.payload); return true;
        case code::Rename: HandleRename(request.payload); return true;
        case code::Download: HandleDownload(request.payload); return true;
        case code::Upload: return HandleUpload(request.payload);
        default:
            Log("unknown file request " + std::to_string(request.code) + ", closing");
            return false;
    }
}

// The payload is name|password, split at the first '|', so the password may itself contain '|'.
// Without a bar the whole payload is the name, Verify is skipped, and the attempt counts as
// failed.
bool Connection::HandleLogin(const std::string& payload) {
    const size_t bar = payload.find('|');
    const std::string name = payload.substr(0, bar);
    // A name that fails validation is not copied into the log.
    const std::string shownName = ValidAccountName(name) ? name : "<invalid name>";
    // Every Admitted entry reaches the matching Leave below. Both refusals close the connection.
    switch (logins_.Enter(address_, name)) {
        case LoginGuard::Entry::Admitted: break;
        case LoginGuard::Entry::BackedOff:
            LogLine(peer_, "", "login as " + shownName + " refused: too many failed logins, closing");
            Reply(category::Account, code::LoginFailure, "Too many failed logins: try again later");
            return false;
        case LoginGuard::Entry::Busy:
            LogLine(peer_, "", "login as " + shownName + " refused: server busy, closing");
            Reply(category::Account, code::LoginFailure, "Server busy: try again later");
            return false;
    }
    std::optional<Account> account;
    if (bar != std::string::npos) account = accounts_.Verify(name, payload.substr(bar + 1));
    logins_.Leave(address_, name, account.has_value());
    if (!account) {
        LogLine(peer_, "", "login as " + shownName + " failed");
        Reply(category::Account, code::LoginFailure, "Wrong ID or password");
        // With a limit of 3, the first two failures keep the connection open and the third closes
        // it.
        if (++failedLogins_ < storage_.config().loginFailuresPerConnection) return true;
        LogLine(peer_, "", "too many failed logins on one connection, closing");
        return false;
    }
    // Only the first successful login changes the socket options; a zero timeout removes the
    // receive limit.
    if (!user_) {
        SetReceiveTimeout(fd_, std::chrono::microseconds(0));  // no time-out once logged in
        KeepAlive(fd_);
    }
    user_ = account;
    // Creates the user's folder with private mode on every login.
    platform::CreateFolders(storage_.UserFolder(user_->id), platform::PrivateFolderMode);
    // id (i32), account word (the user's limit in MiB), name length, name.
    std::string reply(9, '\0');
    const uint32_t id = uint32_t(user_->id);
    // For example, a 10 GiB limit gives 10240. Anything above 0xFFFFFFFF MiB saturates.
    const uint64_t limitMiB = storage_.config().maxUserBytes >> 20;
    const uint32_t word = limitMiB > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(limitMiB);
    for (int i = 0; i < 4; ++i) {
        reply[i] = char(id >> (8 * i));
        reply[4 + i] = char(word >> (8 * i));
    }
    reply[8] = char(user_->name.size());
    reply += user_->name;
    Log("login ok (id " + std::to_string(user_->id) + ")");
    Reply(category::Account, code::LoginSuccess, reply);
    return true;
}

void Connection::HandleList(const std::string& folder) {
    // Both the empty string and "." name the user's top folder.
    if (!folder.empty() && folder != ".") {
        Fail("list of a sub-folder", "Only the top folder exists");
        return;
    }
    std::string joined;
    // Each name is followed by '|', so files a and b give "a|b|".
    for (const auto& name : storage_.List(user_->id)) joined += name + "|";
    if (joined.size() > server::MaxPayloadSize) {
        Fail("list", "Too many files to list");
        return;
    }
    // At least two payload bytes, so an empty list still passes the client's length check.
    if (joined.size() < 2) joined = "||";
    Log("list");
    Reply(category::File, code::ListSuccess, joined);
}

void Connection::HandleErase(const std::string& name) {
    if (!ValidFileName(name)) {
        Fail("erase", "Invalid file name");
        return;
    }
    // Every unlink failure is reported as not found, whatever errno says.
    if (unlink(storage_.FilePath(user_->id, name).c_str()) != 0) {
        Fail("erase " + name, "File not found: " + name);
        return;
    }
    platform::SyncFolder(storage_.UserFolder(user_->id));
    Log("erase " + name);
    Reply(category::File, code::EraseSuccess, "Erased " + name);
}

void Connection::HandleRename(const std::string& payload) {
    const size_t bar = payload.find('|');
    const std::string from = payload.substr(0, bar);
    // Without a bar the target is empty and fails ValidFileName.
    const std::string to = bar == std::string::npos ? "" : payload.substr(bar + 1);
    if (!ValidFileName(from) || !ValidFileName(to)) {
        Fail("rename", "Invalid file name");
        return;
    }
    const std::string fromPath = storage_.FilePath(user_->id, from), toPath = storage_.FilePath(user_->id, to);
    struct stat info {};
    // lstat does not follow symlinks, so only a regular file can be renamed.
    if (lstat(fromPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Fail("rename " + from, "File not found: " + from);
        return;
    }
    // RENAME_NOREPLACE checks and renames in one step, and refuses with EEXIST instead of
    // overwriting an existing file.
    if (renameat2(AT_FDCWD, fromPath.c_str(), AT_FDCWD, toPath.c_str(), RENAME_NOREPLACE) != 0) {
        Fail("rename " + from + " to " + to, errno == EEXIST ? "A file named " + to + " already exists" : "Rename failed");
        return;
    }
    platform::SyncFolder(storage_.UserFolder(user_->id));
    Log("rename " + from + " to " + to);
    Reply(category::File, code::RenameSuccess, "Renamed " + from + " to " + to);
}

void Connection::HandleDownload(const std::string& name) {
    if (!ValidFileName(name)) {
        Fail("download", "Invalid file name");
        return;
    }
    // O_NOFOLLOW refuses a symlink, and fstat checks the file actually opened, not the path.
    const int file = open(storage_.FilePath(user_->id, name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (file < 0 || fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (file >= 0) close(file);
        Fail("download " + name, "File not found: " + name);
        return;
    }
    posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
    const uint64_t size = uint64_t(info.st_size);
    // The start reply is name|size, for example "a.txt|1234", with the size taken from fstat. The
    // data then runs until read reaches end of file.
    if (!Reply(category::File, code::DownloadStart, name + "|" + std::to_string(size))) {
        close(file);
        return;
    }
    // One buffer is reused, with room for the header in front, so file bytes are read in place. A
    // 150000-byte file goes out as 65520, 65520 and 18960.
    std::vector<uint8_t> packet(server::PacketHeaderSize + DownloadChunkSize);
    const uint16_t idField = uint16_t(user_->id & 0xFFFF);
    uint64_t sent = 0;
    bool readError = false;
    for (;;) {
        const ssize_t got = read(file, packet.data() + server::PacketHeaderSize, DownloadChunkSize);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) readError = true;
        if (got <= 0) break;
        server::WritePacketHeader(packet.data(), category::File, code::DownloadData, idField, size_t(got));
        // No end reply is sent; sendFailed_ makes Run close the connection after this request.
        if (!server::SendAll(fd_, packet.data(), server::PacketHeaderSize + size_t(got))) {
            sendFailed_ = true;
            close(file);
            Log("download " + name + " broken off after " + SizeText(sent));
            return;
        }
        sent += uint64_t(got);
    }
    close(file);
    // Data already sent stays sent, and the failure reply takes the place of DownloadEnd.
    if (readError) {
        Fail("download " + name, "Read error on the server");
        return;
    }
    Log("download " + name + " (" + SizeText(sent) + ")");
    Reply(category::File, code::DownloadEnd, "Download complete");
}

bool Connection::HandleUpload(const std::string& payload) {
    if (payload.empty()) {
        Log("empty upload packet, closing");
        return false;
    }
    // The first payload byte is the phase. Start carries name|size, values above Complete close
    // the connection, and the rest are data chunks.
    const auto uploadPhase = uint8_t(payload[0]);
    if (uploadPhase == server::phase::Start) {
        StartUpload(payload.substr(1));
        return true;
    }
    if (!upload_ || uploadPhase > server::phase::Complete) {
        Log("upload data without an accepted start, closing");
        return false;
    }
    if (uploadPhase == server::phase::Complete) {
        FinishUpload();
        return true;
    }
    Upload& up = *upload_;
    const size_t n = payload.size() - 1;
    if (!up.failure.empty()) return true;  // keep reading until the client's complete packet
    // For example, size 100 with 90 received and a 16-byte chunk gives 106 > 100, so the chunk is
    // dropped and the upload fails.
    if (up.received + n > up.size) {
        up.failure = "More data than announced";
        return true;
    }
    up.pending.append(payload, 1, n);
    up.received += n;
    // pending was reserved for 1 MiB plus one chunk, so appending up to this threshold does not
    // reallocate.
    if (up.pending.size() >= UploadWriteSize) FlushUpload(up);
    return true;
}

void Connection::StartUpload(const std::string& text) {
    // The last '|' separates the size, and everything before it is the name.
    const size_t bar = text.rfind('|');
    const std::string name = text.substr(0, bar);
    uint64_t size = 0;
    if (bar == std::string::npos || !platform::ParseUnsigned(std::string_view(text).substr(bar + 1), size)) {
        Fail("upload", "Invalid upload request");
        return;
    }
    if (!ValidFileName(name)) {
        Fail("upload", "Invalid file name");
        return;
    }
    std::string reason;
    // On success the quota stays reserved until Release is called.
    if (!storage_.Reserve(user_->id, name, size, reason)) {
        Fail("upload " + name, reason);
        return;
    }
    Upload up{name, storage_.CreateUploadFile(), size, 0, "", ""};
    up.pending.reserve(UploadWriteSize + server::UploadChunkSize);
    // If the temporary file cannot be used, the reservation is returned before refusing.
    if (up.file->error() != 0) {
        storage_.Release(user_->id, size);
        Fail("upload " + name, "Cannot store the file on the server");
        return;
    }
    // upload_ is set only once everything is ready, so Handle and Run only ever abandon accepted
    // uploads.
    upload_ = std::move(up);
    Reply(category::File, code::UploadAccepted, "Upload accepted");
}

// pending is cleared even after a failed write, so memory stays bounded while later chunks are
// dropped.
void Connection::FlushUpload(Upload& up) {
    up.file->Write(up.pending.data(), up.pending.size());
    if (up.file->error() != 0) up.failure = "Write error on the server";
    up.pending.clear();
}

void Connection::FinishUpload() {
    // The upload is moved out first, so upload_ is empty on every path that follows.
    Upload up = std::move(*upload_);
    upload_.reset();
    storage_.Release(user_->id, up.size);
    // Writes the last partial buffer that had not reached the 1 MiB threshold.
    if (up.failure.empty()) FlushUpload(up);
    // Fewer bytes than announced, with no earlier failure, counts as incomplete.
    if (up.failure.empty() && up.received != up.size) up.failure = "Upload incomplete";
    // Only a complete upload, on disk, replaces the stored file; dropping the writer removes
    // the temporary otherwise.
    if (up.failure.empty() && up.file->CommitTo(storage_.FilePath(user_->id, up.name)) != 0)
        up.failure = "Cannot store the file on the server";
    if (!up.failure.empty()) {
        Fail("upload " + up.name, up.failure);
        return;
    }
    Log("upload " + up.name + " (" + SizeText(up.size) + ")");
    Reply(category::File, code::UploadSuccess, "Uploaded " + up.name + " (" + SizeText(up.size) + ")");
}

void Connection::AbandonUpload(const std::string& why) {
    // upload_ exists only after a login, and a new login packet abandons the upload first, so
    // user_ is the account that made the reservation.
    storage_.Release(user_->id, upload_->size);
    Log("upload " + upload_->name + " abandoned after " + SizeText(upload_->received) + ": " + why);
    upload_.reset();
}

}  // namespace

// Blocks until the connection ends, and Run closes fd itself.
void ServeConnection(int fd, const std::string& peer, const std::string& address, ServerServices services) {
    Connection(fd, peer, address, services).Run();
}

}  // namespace fileserver
