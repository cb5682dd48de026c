#pragma once
// A scripted server for protocol tests: accepts one connection on a loopback port, reads each
// request packet and answers with the next canned reply bytes, then closes.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "server/wire_packet.h"

namespace testing_support {

// One packet's bytes, built without the usual checks so malformed replies can be scripted.
inline std::string RawPacket(uint8_t category, uint8_t code, const std::string& payload, int totalSize = -1) {
    const int size = totalSize >= 0 ? totalSize : int(payload.size() + 8);
    std::string bytes = {char(size & 0xFF), char(size >> 8), char(category), char(code), 0, 0, 0, 0};
    return bytes + payload;
}

class FakeServer {
public:
    // replies[i] is sent after the i-th request packet has been read (upload chunks get no
    // reply); the connection closes after the last reply.
    explicit FakeServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeServer() { Join(); }
    int port() const { return port_; }
    // Every request packet received, in order (waits until the script has been played).
    const std::vector<server::Packet>& Requests() {
        Join();
        return requests_;
    }

private:
    void Serve() {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        server::SocketReader reader(fd);
        size_t next = 0;
        server::Packet packet;
        while (server::ReadPacket(reader, packet) == server::ReadStatus::Ok) {
            requests_.push_back(packet);
            // Upload chunks get no reply of their own.
            if (packet.category == 5 && packet.code == 2 && !packet.payload.empty() && packet.payload[0] == 1) continue;
            if (next >= replies_.size()) break;
            const std::string& reply = replies_[next++];
            if (!server::SendAll(fd, reply.data(), reply.size()) || next == replies_.size()) break;
        }
        close(fd);
    }

    void Join() {
        if (!thread_.joinable()) return;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }

    std::vector<std::string> replies_;
    std::vector<server::Packet> requests_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace testing_support
