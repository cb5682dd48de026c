#pragma once
// The single connection to the file server: login, list, upload, download, rename, erase.
// Every operation returns a success flag and leaves a message for the user in `message`.
// No lock: only one operation may run on the connection at a time.
// When an operation finds the connection closed (a server restart, a dropped link), the client
// connects and logs in again once with the credentials of the last login, kept in memory only,
// and retries that operation once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/progress_sink.h"
#include "server/wire_packet.h"

namespace server {

class FileServerClient {
public:
    FileServerClient() = default;
    ~FileServerClient();
    FileServerClient(const FileServerClient&) = delete;
    FileServerClient& operator=(const FileServerClient&) = delete;

    // Drops any previous connection, then connects to host:port. Message empty on success.
    bool Connect(const std::string& host, int port, std::string& message);
    // Closes the socket and forgets the login and its credentials.
    void Disconnect();
    bool Login(const std::string& id, const std::string& password, std::string& message);
    bool ListFiles(const std::string& folder, std::vector<std::string>& names, std::string& message);
    // remoteName may be empty: the local file's name is used.
    bool UploadFile(const std::string& localPath, const std::string& remoteName,
                    const platform::TransferProgress& progress, std::string& message);
    // The local file is replaced only when the whole file arrived (and is on disk); until then
    // the data goes to a hidden temporary file beside it. A failed download leaves the previous
    // file as it was and no temporary behind; only "Incomplete file received" keeps the bytes
    // that came, as "<local>.partial". More bytes than a non-zero announced size are refused.
    bool DownloadFile(const std::string& serverName, const std::string& localPath,
                      const platform::TransferProgress& progress, std::string& message);
    bool EraseFile(const std::string& serverName, std::string& message);
    bool RenameFile(const std::string& oldName, const std::string& newName, std::string& message);

    // A server that stops answering (or reading) fails the operation after this long instead of
    // blocking it for ever; applies to connections made afterwards.
    static constexpr int DefaultReplyTimeoutSeconds = 120;
    void SetReplyTimeout(int seconds) { replyTimeoutSeconds_ = seconds; }

    bool connected() const { return socket_ >= 0; }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    int32_t userId() const { return userId_; }
    uint32_t accountWord() const { return accountWord_; }
    const std::string& userName() const { return userName_; }

private:
    struct Credentials {
        std::string id, password;
    };

    // Runs an operation; when it failed because the connection was lost and a login is known,
    // connects and logs in again, then runs it once more.
    template <typename Operation>
    bool WithReconnect(std::string& message, Operation operation);
    bool Reconnect();
    bool LoginOnce(const std::string& id, const std::string& password, std::string& message);
    bool ListOnce(const std::string& folder, std::vector<std::string>& names, std::string& message);
    bool UploadOnce(const std::string& localPath, const std::string& name, const platform::TransferProgress& progress,
                    std::string& message);
    bool DownloadOnce(const std::string& name, const std::string& localPath, const platform::TransferProgress& progress,
                      std::string& message);
    bool SimpleRequest(uint8_t code, const std::string& payload, uint8_t successCode, const char* fallback,
                       std::string& message);

    // Send and receive; a failure marks the connection as lost.
    bool Send(const void* data, size_t size);
    ReadStatus Receive(Packet& packet);
    // Sends one request; fails with `sendFailText`, or with a clear text when the payload is
    // too large to be framed.
    bool SendRequest(uint8_t category, uint8_t code, const std::string& payload,
                     const char* sendFailText, std::string& message);
    // Reads the reply of list, erase and rename (at least 2 payload bytes).
    bool ReceiveReply(Packet& reply, std::string& message);
    uint16_t UserIdField() const;
    // Fails with "Not connected" without a socket.
    bool RequireConnection(std::string& message) const;
    void CloseSocket();

    int socket_ = -1;
    SocketReader reader_;
    std::string host_;
    int port_ = 0;
    int32_t userId_ = -1;
    uint32_t accountWord_ = 0;
    std::string userName_;
    std::optional<Credentials> credentials_;
    bool connectionLost_ = false;
    int replyTimeoutSeconds_ = DefaultReplyTimeoutSeconds;
};

// The process-wide client, created on first use.
FileServerClient& Client();

}  // namespace server
