// SPDX-License-Identifier: GPL-3.0-or-later
// A TCP server that hands every client the same byte stream: the station's
// KISS port, which viewers (quorven itself among them) connect to.
//
// Nothing here ever waits: the listener and the clients are non-blocking,
// and a client that does not take its bytes as fast as they come is
// dropped once it has fallen kClientBacklog bytes behind, so a stopped
// viewer never holds up the program that serves it. What clients send is
// read and thrown away: the stream goes one way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class StreamServer {
public:
    static constexpr size_t kClientBacklog = 1 << 20;

    struct Event {
        enum class Kind { kCame, kGone, kDropped } kind;
        std::string peer;  // "127.0.0.1:40122"
    };

    StreamServer() = default;
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    // Listens at HOST:PORT; "" when it does, else the reason.
    std::string Open(const std::string& address);
    bool IsOpen() const { return listener_ >= 0; }
    void Close();

    // Takes new clients, sends what waits, notices the clients gone; what
    // happened goes to `events`.
    void Serve(std::vector<Event>& events);
    // The bytes to every client, sent at once as far as each one takes them.
    void Send(const uint8_t* bytes, size_t length, std::vector<Event>& events);
    size_t ClientCount() const { return clients_.size(); }

private:
    struct Client {
        int descriptor;
        std::string peer;
        std::string waiting;  // not yet taken by the client
    };
    // False when the client is to go.
    bool Flush(Client& client);
    void Drop(size_t index, Event::Kind kind, std::vector<Event>& events);

    int listener_ = -1;
    std::vector<Client> clients_;
};

}  // namespace platform
