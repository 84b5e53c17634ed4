// SPDX-License-Identifier: GPL-3.0-or-later
// The stream server's sockets.
#include "platform/stream_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Another address family keeps the starting values and reads "?:0". An IPv6 host gets no brackets,
// so ::1 at port 40122 reads ::1:40122.
std::string PeerName(const sockaddr_storage& address) {
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &in.sin_addr, host, sizeof host);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &in.sin6_addr, host, sizeof host);
        port = ntohs(in.sin6_port);
    }
    return std::string(host) + ":" + std::to_string(port);
}

}  // namespace

StreamServer::~StreamServer() { Close(); }

std::string StreamServer::Open(const std::string& address) {
    // A second Open drops the earlier listener and its clients without events, and leaves
    // listener_ at -1, which the last line reads as failure.
    Close();
    // The last colon parts host from port, since an IPv6 host has colons of its own.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) return "no port in " + address;
    std::string host = address.substr(0, colon);
    // [::1]:8101 names an IPv6 host.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = address.substr(colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int failure = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failure != 0) {
        return address + ": " + gai_strerror(failure);
    }
    // Each failed candidate overwrites this, so the caller hears why the last one failed.
    std::string reason = address + ": no address";
    for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
        const int descriptor = socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (descriptor < 0) {
            reason = address + ": " + std::strerror(errno);
            continue;
        }
        const int on = 1;
        setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(descriptor, at->ai_addr, at->ai_addrlen) == 0 && listen(descriptor, 16) == 0) {
            listener_ = descriptor;
            break;
        }
        // errno is read before close, which may change it.
        reason = address + ": " + std::strerror(errno);
        ::close(descriptor);
    }
    freeaddrinfo(found);
    return listener_ >= 0 ? std::string() : reason;
}

void StreamServer::Close() {
    for (Client& client : clients_) ::close(client.descriptor);
    clients_.clear();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

// Sends from the front of waiting until it is empty or the socket takes no more. With 1000 bytes
// waiting and 600 taken, 400 stay for the next Serve or Send, and the result is still true.
bool StreamServer::Flush(Client& client) {
    while (!client.waiting.empty()) {
        // MSG_NOSIGNAL turns a broken connection into an error here; otherwise SIGPIPE could end
        // the program.
        const ssize_t sent = ::send(client.descriptor, client.waiting.data(), client.waiting.size(), MSG_NOSIGNAL);
        if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        client.waiting.erase(0, static_cast<size_t>(sent));
    }
    return true;
}

void StreamServer::Drop(size_t index, Event::Kind kind, std::vector<Event>& events) {
    // The event copies the peer's name, so it must come before the erase.
    events.push_back(Event{kind, clients_[index].peer});
    ::close(clients_[index].descriptor);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
}

void StreamServer::Serve(std::vector<Event>& events) {
    if (listener_ < 0) return;
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int descriptor =
            accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) break;
        clients_.push_back(Client{descriptor, PeerName(peer), std::string()});
        events.push_back(Event{Event::Kind::kCame, clients_.back().peer});
    }
    // Runs from the back because Drop moves later clients down one place: erasing index 1 of 3
    // shifts only index 2, already served.
    for (size_t i = clients_.size(); i-- > 0;) {
        char discard[512];
        ssize_t got;
        while ((got = ::recv(clients_[i].descriptor, discard, sizeof discard, 0)) > 0) {
        }
        // Zero bytes means the client has ended its sending side, which counts as gone; an empty
        // but open socket gives EAGAIN and stays.
        const bool closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        if (closed || !Flush(clients_[i])) Drop(i, Event::Kind::kGone, events);
    }
}

void StreamServer::Send(const uint8_t* bytes, size_t length, std::vector<Event>& events) {
    for (size_t i = clients_.size(); i-- > 0;) {
        Client& client = clients_[i];
        // Tested before appending: 1,048,000 waiting plus 600 exceeds 1,048,576 and drops the
        // client, while exactly 1,048,576 is still kept.
        if (client.waiting.size() + length > kClientBacklog) {
            Drop(i, Event::Kind::kDropped, events);
            // The reference client is no longer valid after Drop.
            continue;
        }
        // New bytes go behind those still waiting, which keeps the stream in order.
        client.waiting.append(reinterpret_cast<const char*>(bytes), length);
        if (!Flush(client)) Drop(i, Event::Kind::kGone, events);
    }
}

}  // namespace platform
