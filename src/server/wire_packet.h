#pragma once
// Framing of the file-server protocol, shared by the client and the server program.
// A packet is: totalSize (u16, whole packet), category (u8), code (u8), userId (u16),
// reserved (u16), payload. All integers little-endian.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace server {

inline constexpr size_t PacketHeaderSize = 8;
// totalSize is 16 bits wide, so a payload holds at most 65535 - 8 bytes.
inline constexpr size_t MaxPayloadSize = 65527;
// Upload chunks carry the phase byte and at most this many file bytes (16385-byte packets).
inline constexpr size_t UploadChunkSize = 16376;

namespace category {
inline constexpr uint8_t Account = 1;
inline constexpr uint8_t File = 5;
}  // namespace category

namespace code {
// Requests.
inline constexpr uint8_t Login = 0;
inline constexpr uint8_t Download = 0;
inline constexpr uint8_t Upload = 2;
inline constexpr uint8_t List = 3;
inline constexpr uint8_t Erase = 4;
inline constexpr uint8_t Rename = 5;
// Responses.
inline constexpr uint8_t LoginSuccess = 0;
inline constexpr uint8_t LoginFailure = 1;
inline constexpr uint8_t DownloadStart = 2;
inline constexpr uint8_t DownloadData = 3;
inline constexpr uint8_t DownloadEnd = 4;
inline constexpr uint8_t FileFailure = 6;
inline constexpr uint8_t UploadAccepted = 7;
inline constexpr uint8_t UploadSuccess = 8;
inline constexpr uint8_t ListSuccess = 10;
inline constexpr uint8_t EraseSuccess = 11;
inline constexpr uint8_t RenameSuccess = 12;
}  // namespace code

// Upload phases (first payload byte of an upload request).
namespace phase {
inline constexpr uint8_t Start = 0;
inline constexpr uint8_t Chunk = 1;
inline constexpr uint8_t Complete = 2;
}  // namespace phase

struct Packet {
    uint16_t totalSize = 0;
    uint8_t category = 0;
    uint8_t code = 0;
    uint16_t userId = 0;
    std::string payload;
};

// Writes the 8-byte header for a payload of `payloadSize` bytes (at most MaxPayloadSize).
void WritePacketHeader(uint8_t* out, uint8_t category, uint8_t code, uint16_t userId, size_t payloadSize);
// Header followed by the payload; the caller checks the payload size first.
std::vector<uint8_t> BuildPacket(uint8_t category, uint8_t code, uint16_t userId, std::string_view payload);

// Sends all bytes, continuing after partial writes; false when a write returns 0 or fails.
bool SendAll(int fd, const void* data, size_t size);
// The same for a file descriptor written with write().
bool WriteAll(int fd, const void* data, size_t size);

// Reads from a socket through a buffer, so a stream of small packets costs few system calls.
class SocketReader {
public:
    explicit SocketReader(int fd = -1) : fd_(fd) {}
    void Reset(int fd);
    // Exactly `size` bytes; false on end of stream or an error (what arrived is consumed).
    bool ReadExact(void* out, size_t size);

private:
    int fd_;
    std::unique_ptr<uint8_t[]> buffer_;  // allocated on first use, left uninitialised
    size_t begin_ = 0, end_ = 0;
};

enum class ReadStatus { Ok, SizeFailed, SizeTooSmall, BodyFailed };

// Reads totalSize, then totalSize - 2 more bytes. A totalSize below 8 cannot hold the header:
// it is reported (SizeTooSmall) without reading further.
ReadStatus ReadPacket(SocketReader& reader, Packet& packet);

// Replaces each of " * / : < > ? \ | by '_'.
std::string SanitizeServerName(std::string name);

}  // namespace server
