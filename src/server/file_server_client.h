#pragma once
// The single connection to the file server: login, list, upload, download, rename, erase.
// Every operation returns a success flag and leaves a message for the user in `message`.
// No lock: only one operation may run on the connection at a time.

#include <cstdint>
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
    // Closes the socket and forgets the login.
    void Disconnect();
    bool Login(const std::string& id, const std::string& password, std::string& message);
    bool ListFiles(const std::string& folder, std::vector<std::string>& names, std::string& message);
    // remoteName may be empty: the local file's name is used.
    bool UploadFile(const std::string& localPath, const std::string& remoteName,
                    const platform::TransferProgress& progress, std::string& message);
    // The local file is replaced only when the whole file arrived; until then the data goes
    // to a temporary file beside it.
    bool DownloadFile(const std::string& serverName, const std::string& localPath,
                      const platform::TransferProgress& progress, std::string& message);
    bool EraseFile(const std::string& serverName, std::string& message);
    bool RenameFile(const std::string& oldName, const std::string& newName, std::string& message);

    bool connected() const { return socket_ >= 0; }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    int32_t userId() const { return userId_; }
    uint32_t accountWord() const { return accountWord_; }
    const std::string& userName() const { return userName_; }

private:
    // Sends one request; fails with `sendFailText`, or with a clear text when the payload is
    // too large to be framed.
    bool SendRequest(uint8_t category, uint8_t code, const std::string& payload,
                     const char* sendFailText, std::string& message);
    // Reads the reply of list, erase and rename (at least 2 payload bytes).
    bool ReceiveReply(Packet& reply, std::string& message);
    uint16_t UserIdField() const;
    // Fails with "Not connected" without a socket.
    bool RequireConnection(std::string& message) const;

    int socket_ = -1;
    SocketReader reader_;
    std::string host_;
    int port_ = 0;
    int32_t userId_ = -1;
    uint32_t accountWord_ = 0;
    std::string userName_;
};

// The process-wide client, created on first use.
FileServerClient& Client();

}  // namespace server
