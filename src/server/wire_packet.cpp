/*
 * Builds and reads framed packets over a socket: WritePacketHeader and BuildPacket lay out the
 * 8-byte little-endian header before the payload, SendAll and WriteAll push whole buffers across
 * partial writes, and ReadPacket pulls one packet at a time through a SocketReader, whose buffer
 * may keep bytes of following packets between calls.
 */
#include "server/wire_packet.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace server {

namespace {
constexpr size_t ReadBufferSize = 256 * 1024;

void PutU16(uint8_t* out, uint16_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}
}  // namespace

void WritePacketHeader(uint8_t* out, uint8_t category, uint8_t code, uint16_t userId, size_t payloadSize) {
    // The size counts the header too and is cut to 16 bits: a 10-byte payload gives 18, written as
    // 0x12 0x00.
    PutU16(out, uint16_t(payloadSize + PacketHeaderSize));
    out[2] = category;
    out[3] = code;
    PutU16(out + 4, userId);
    PutU16(out + 6, 0);
}

std::vector<uint8_t> BuildPacket(uint8_t category, uint8_t code, uint16_t userId, std::string_view payload) {
    std::vector<uint8_t> packet(PacketHeaderSize + payload.size());
    WritePacketHeader(packet.data(), category, code, userId, payload.size());
    // Skipped for an empty payload, whose data pointer may be null.
    if (!payload.empty()) std::memcpy(packet.data() + PacketHeaderSize, payload.data(), payload.size());
    return packet;
}

bool SendAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a send to a peer that closed the connection fail with an error
        // instead of raising SIGPIPE.
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // A zero return also ends the loop, which would otherwise spin without progress.
        if (sent <= 0) return false;
        bytes += sent;
        size -= size_t(sent);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

void SocketReader::Reset(int fd) {
    fd_ = fd;
    // Buffered bytes of the previous socket are dropped; the buffer itself is kept.
    begin_ = end_ = 0;
}

bool SocketReader::ReadExact(void* out, size_t size) {
    auto* dest = static_cast<uint8_t*>(out);
    while (size > 0) {
        if (begin_ == end_) {
            if (!buffer_) buffer_.reset(new uint8_t[ReadBufferSize]);
            // Reads as much as is ready, up to the buffer size; bytes beyond this request wait in
            // the buffer for the next call.
            const ssize_t got = recv(fd_, buffer_.get(), ReadBufferSize, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            begin_ = 0;
            end_ = size_t(got);
        }
        const size_t take = std::min(size, end_ - begin_);
        std::memcpy(dest, buffer_.get() + begin_, take);
        begin_ += take;
        dest += take;
        size -= take;
    }
    return true;
}

ReadStatus ReadPacket(SocketReader& reader, Packet& packet) {
    uint8_t sizeBytes[2];
    if (!reader.ReadExact(sizeBytes, 2)) return ReadStatus::SizeFailed;
    packet.totalSize = uint16_t(sizeBytes[0] | (sizeBytes[1] << 8));
    if (packet.totalSize < PacketHeaderSize) return ReadStatus::SizeTooSmall;
    uint8_t header[6];
    if (!reader.ReadExact(header, sizeof header)) return ReadStatus::BodyFailed;
    packet.category = header[0];
    packet.code = header[1];
    packet.userId = uint16_t(header[2] | (header[3] << 8));
    // The 2 reserved bytes are read with the header but not kept; a totalSize of 12 leaves 4
    // payload bytes.
    packet.payload.resize(packet.totalSize - PacketHeaderSize);
    if (!packet.payload.empty() && !reader.ReadExact(packet.payload.data(), packet.payload.size()))
        return ReadStatus::BodyFailed;
    return ReadStatus::Ok;
}

std::string SanitizeServerName(std::string name) {
    for (char& c : name) {
        // strchr also matches the string's terminating NUL, so the second test keeps NUL bytes
        // unchanged.
        if (std::strchr("\"*/:<>?\\|", c) && c != '\0') c = '_';
    }
    return name;
}

}  // namespace server
