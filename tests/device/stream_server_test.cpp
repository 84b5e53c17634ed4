// SPDX-License-Identifier: GPL-3.0-or-later
// The stream server on loopback TCP: every client gets every byte, a client
// gone is seen, and a client that takes nothing is dropped without the
// sender ever waiting on it.
#include "platform/stream_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Event = platform::StreamServer::Event;

// A free port and the server listening on it.
int Listen(platform::StreamServer& server) {
    for (int port = 30000 + ::getpid() % 10000; port < 65535; port += 7) {
        if (server.Open("127.0.0.1:" + std::to_string(port)).empty()) return port;
    }
    ADD_FAILURE() << "no free port";
    return 0;
}

int Connect(int port, int receiveBuffer = 0) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return descriptor;
}

// Serves until `count` events have come, for at most two seconds.
std::vector<Event> ServeUntil(platform::StreamServer& server, size_t count) {
    std::vector<Event> events;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (events.size() < count && std::chrono::steady_clock::now() < giveUp) {
        server.Serve(events);
        ::usleep(1000);
    }
    return events;
}

TEST(StreamServer, EveryClientGetsEveryByteAndIsSeenToGo) {
    platform::StreamServer server;
    const int port = Listen(server);
    const int first = Connect(port);
    const int second = Connect(port);
    std::vector<Event> events = ServeUntil(server, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::Kind::kCame);
    EXPECT_EQ(events[0].peer.rfind("127.0.0.1:", 0), 0u) << events[0].peer;
    const uint8_t frame[] = {0xC0, 0x00, 0x41, 0xDB, 0xDC, 0xC0};
    events.clear();
    server.Send(frame, sizeof frame, events);
    EXPECT_TRUE(events.empty());
    for (const int client : {first, second}) {
        uint8_t got[sizeof frame] = {};
        ASSERT_EQ(::recv(client, got, sizeof got, MSG_WAITALL), static_cast<ssize_t>(sizeof got));
        EXPECT_EQ(std::string(got, got + sizeof got), std::string(frame, frame + sizeof frame));
    }
    ::close(first);
    events = ServeUntil(server, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Kind::kGone);
    EXPECT_EQ(server.ClientCount(), 1u);
    ::close(second);
}

TEST(StreamServer, AClientThatTakesNothingIsDroppedAndHoldsUpNoOne) {
    platform::StreamServer server;
    const int port = Listen(server);
    const int stopped = Connect(port, 4096);
    const int reading = Connect(port);
    ASSERT_EQ(ServeUntil(server, 2).size(), 2u);
    std::vector<uint8_t> chunk(64 * 1024, 0x55);
    std::vector<Event> events;
    size_t sent = 0;
    size_t read = 0;
    // Four times the backlog: the stopped client falls behind by more. Every
// socket is non-blocking, so a send that waited would hang the test here.
    while (sent < 4 * platform::StreamServer::kClientBacklog) {
        server.Send(chunk.data(), chunk.size(), events);
        sent += chunk.size();
        uint8_t buffer[256 * 1024];
        ssize_t got;
        while ((got = ::recv(reading, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) read += static_cast<size_t>(got);
        server.Serve(events);
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Kind::kDropped);
    EXPECT_EQ(server.ClientCount(), 1u);
    // The reading client gets all of it.
    while (read < sent) {
        server.Serve(events);
        uint8_t buffer[256 * 1024];
        const ssize_t got = ::recv(reading, buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0);
        read += static_cast<size_t>(got);
    }
    EXPECT_EQ(read, sent);
    ::close(stopped);
    ::close(reading);
}

}  // namespace
