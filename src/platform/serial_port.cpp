// SPDX-License-Identifier: GPL-3.0-or-later
// The devices of COM1 and COM2 and their reader threads: the UART and its
// receive interrupt, made of termios, sockets and a thread per open port.
//
// Each open port has one reader thread, the only caller of the receive
// callback. The main flow sends under the port's lock; the reader takes the
// lock only to drop or replace a device that went away, so a send never
// writes to a descriptor that is being closed. Every wait of the reader
// polls the port's wake event too, so SerialStop ends it at once and the
// main flow's SerialWakeReader lets a reader held by a full ring read on.
// What the reader knows of the device (there or away, bytes its buffer
// lost) it publishes in atomics; program control tells the operator.
//
// A port whose device was never opened by SerialInitialise has no reader:
// starting it starts nothing, and bytes sent to it go nowhere, so the
// receive ring can be installed on its own.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "platform/runtime.h"

namespace platform {

namespace {

constexpr int kPorts = 2;
constexpr uint8_t kFend = 0xC0;
constexpr int kRetryMilliseconds = 500;     // a vanished device or a lost connection
constexpr int kConnectMilliseconds = 2000;  // one connection attempt
constexpr int kSendPollMilliseconds = 100;  // a send looks whether the device went away
constexpr int kHeldLookMilliseconds = 50;   // a reader held by a full ring looks again by itself
// A ring full in a flood empties within moments: a held reader naps this
// long a look, this many times, before it sleeps until the main flow wakes
// it, so a main flow that is merely busy need not make a system call.
constexpr auto kHeldNap = std::chrono::microseconds(20);
constexpr int kHeldNaps = 50;
constexpr int kSocketDrainMilliseconds = 1000;  // at the stop, for what is still to go out
constexpr auto kLossLookInterval = std::chrono::milliseconds(250);
constexpr auto kReplayLead = std::chrono::milliseconds(500);
constexpr long kHighestTcpPort = 65535;

enum class DeviceKind { kNone, kLine, kTcp, kReplay };

struct Device {
    DeviceKind kind = DeviceKind::kNone;
    std::string name;  // as the environment gave it, for messages
    std::string path;  // line device or replay file
    std::string host;
    std::string service;
    LineSettings lineSettings = 0;
    bool kissOnly = false;
    // The line as last opened: a pseudo-terminal, and the name's own
    // identity (a link is told apart from one made again); the settings it
    // had before ours, put back at the stop; its overrun counters as last
    // read, where the driver keeps them.
    bool pseudoTerminal = false;
    ino_t nameInode = 0;
    timespec nameChanged{};
    termios ownSettings{};
    bool countsOverruns = false;
    uint64_t overrunsSeen = 0;
    std::chrono::steady_clock::time_point overrunsLooked{};

    std::mutex lock;  // guards fd against a send while the reader replaces it
    int fd = -1;      // -1 while the device is away
    int wakeFd = -1;  // eventfd: stop, or the replay was armed
    std::atomic<bool> stopping{false};
    // A way out asked the reader to read no more and hand over what it holds;
    // it says when it has.
    std::atomic<bool> finishing{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> replayArmed{false};
    std::atomic<bool> sleepingHeld{false};  // held by a full ring, asleep until woken
    std::thread reader;
    ReceiveCallback callback = nullptr;

    // Published by whoever opens or drops the device, read by any thread.
    std::atomic<bool> connected{false};
    std::atomic<uint32_t> connections{0};
    std::atomic<uint32_t> losses{0};
    std::atomic<uint64_t> bytesLost{0};

    // A reader still running when the program ends (an exit that skipped
    // the release) must not abort the exit.
    ~Device() {
        if (reader.joinable()) reader.detach();
    }
};

Device Devices[kPorts];

bool KnownPort(int port) { return port >= 0 && port < kPorts; }

std::string CannotOpen(int port, const Device& device, const std::string& reason) {
    return "Cannot open COM" + std::to_string(port + 1) + " device " + device.name + ": " + reason;
}

int64_t UtcMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

speed_t BaudConstant(LineSettings lineSettings) {
    switch (SerialBaudRate(lineSettings)) {
        case 110: return B110;
        case 150: return B150;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        default: return B9600;
    }
}

// Raw bytes in the line settings of the initialisation byte; parity and
// framing errors and breaks marked in the byte stream (INPCK, PARMRK, no
// IGNPAR, IGNBRK or BRKINT), so the reader can drop those bytes as the
// interrupt handler did.
bool ApplyLineSettings(int fd, LineSettings initByte) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | IGNBRK | BRKINT | ISTRIP | IXON | IXOFF | IXANY);
    settings.c_iflag |= INPCK | PARMRK;
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kWordSizes[4] = {CS5, CS6, CS7, CS8};
    settings.c_cflag |= CLOCAL | CREAD | kWordSizes[initByte & 0x03];
    if ((initByte & 0x04) != 0) settings.c_cflag |= CSTOPB;
    switch ((initByte >> 3) & 0x03) {
        case 1: settings.c_cflag |= PARENB | PARODD; break;
        case 3: settings.c_cflag |= PARENB; break;
        default: break;
    }
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, BaudConstant(initByte));
    cfsetospeed(&settings, BaudConstant(initByte));
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// A pseudo-terminal has no modem lines and says so (ENOTTY or EINVAL);
// that is no reason to refuse it.
void SetModemLines(int fd, bool on) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    static_cast<void>(ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &lines));
}

// Unix98 pseudo-terminal slaves have the majors 136 to 143.
bool IsPseudoTerminal(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const unsigned int deviceMajor = major(status.st_rdev);
    return deviceMajor >= 136 && deviceMajor <= 143;
}

void NoteName(Device& device) {
    struct stat status {};
    if (lstat(device.path.c_str(), &status) != 0) return;
    device.nameInode = status.st_ino;
    device.nameChanged = status.st_ctim;
}

// A vanished pseudo-terminal never comes back, and its number is soon
// another program's terminal, which must not be taken over. It has
// returned only when the name is a link that has been made again since.
bool MayLookAgain(const Device& device) {
    if (!device.pseudoTerminal) return true;
    struct stat status {};
    if (lstat(device.path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return false;
    return status.st_ino != device.nameInode || status.st_ctim.tv_sec != device.nameChanged.tv_sec ||
           status.st_ctim.tv_nsec != device.nameChanged.tv_nsec;
}

// Bytes the line's driver dropped: the UART's overruns and those of the
// kernel's own buffer. False where the driver keeps no such counters (a
// pseudo-terminal, many USB adapters).
bool ReadOverruns(int fd, uint64_t& overruns) {
    serial_icounter_struct counters{};
    if (ioctl(fd, TIOCGICOUNT, &counters) != 0) return false;
    overruns = static_cast<uint64_t>(static_cast<unsigned int>(counters.overrun)) +
               static_cast<uint64_t>(static_cast<unsigned int>(counters.buf_overrun));
    return true;
}

constexpr const char* kInUse = "in use by another program";

// The device opened, held and set, or -1 with `reason` telling why. Two
// programs on one line would split its bytes between them, so the line is
// held as serial programs hold it: an advisory lock that every one of them
// asks for, and TIOCEXCL against any other opening.
int OpenLine(Device& device, std::string& reason) {
    const int fd = open(device.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = errno == EBUSY ? kInUse : SystemErrorText(errno);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        reason = errno == EWOULDBLOCK ? kInUse : SystemErrorText(errno);
        close(fd);
        return -1;
    }
    if (tcgetattr(fd, &device.ownSettings) != 0 || !ApplyLineSettings(fd, device.lineSettings)) {
        reason = SystemErrorText(errno);
        close(fd);
        return -1;
    }
    static_cast<void>(ioctl(fd, TIOCEXCL));
    KeepForFault(fd, device.ownSettings, nullptr);
    device.pseudoTerminal = IsPseudoTerminal(fd);
    NoteName(device);
    device.countsOverruns = ReadOverruns(fd, device.overrunsSeen);
    device.overrunsLooked = std::chrono::steady_clock::now();
    return fd;
}

// Adds what the line's driver dropped since the last look, at most a few
// times a second.
void CountOverruns(Device& device) {
    if (!device.countsOverruns) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - device.overrunsLooked < kLossLookInterval) return;
    device.overrunsLooked = now;
    uint64_t overruns = 0;
    if (!ReadOverruns(device.fd, overruns) || overruns <= device.overrunsSeen) return;
    device.bytesLost.fetch_add(overruns - device.overrunsSeen, std::memory_order_relaxed);
    device.overrunsSeen = overruns;
}

void TakeWakes(Device& device) {
    uint64_t count;
    static_cast<void>(read(device.wakeFd, &count, sizeof count));
}

// True when the wake event fired (a stop, the replay armed, room in the
// ring) within `milliseconds`; -1 waits without limit.
bool WaitForWake(Device& device, int milliseconds) {
    pollfd wake{device.wakeFd, POLLIN, 0};
    if (poll(&wake, 1, milliseconds) <= 0) return false;
    TakeWakes(device);
    return true;
}

// One connection attempt, given up after kConnectMilliseconds or on a stop.
// The socket connected, or -1.
int ConnectTcp(Device& device) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(device.host.c_str(), device.service.c_str(), &hints, &found) != 0) return -1;
    int connected = -1;
    for (addrinfo* address = found; address != nullptr && connected < 0; address = address->ai_next) {
        const int fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                              address->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS) {
            close(fd);
            continue;
        }
        pollfd waits[2] = {{fd, POLLOUT, 0}, {device.wakeFd, POLLIN, 0}};
        int error = ETIMEDOUT;
        if (poll(waits, 2, kConnectMilliseconds) > 0 && (waits[0].revents & POLLOUT) != 0) {
            socklen_t size = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        }
        if (error != 0) {
            close(fd);
            continue;
        }
        // The TNC commands go out a byte at a time; do not hold them back.
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connected = fd;
    }
    freeaddrinfo(found);
    return connected;
}

void DropDevice(Device& device) {
    {
        std::lock_guard<std::mutex> guard(device.lock);
        if (device.fd >= 0) close(device.fd);
        device.fd = -1;
    }
    device.connected.store(false);
    device.losses.fetch_add(1);
}

void TakeDevice(Device& device, int fd) {
    {
        std::lock_guard<std::mutex> guard(device.lock);
        device.fd = fd;
    }
    device.connections.fetch_add(1);
    device.connected.store(true);
}

// Waits for the device to be readable and reads what is there. The byte
// count, 0 when the wake event fired (a stop, or room that no longer
// matters), or -1 when the device went away.
ssize_t ReadDevice(Device& device, uint8_t* buffer, size_t size) {
    for (;;) {
        pollfd waits[2] = {{device.fd, POLLIN, 0}, {device.wakeFd, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (waits[1].revents != 0) {
            TakeWakes(device);
            return 0;
        }
        if ((waits[0].revents & POLLIN) != 0) {
            const ssize_t count = read(device.fd, buffer, size);
            if (count > 0) return count;
            if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return -1;  // end of stream, EIO of a hung-up line
        }
        if ((waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return -1;
    }
}

bool Reading(const Device& device) { return !device.stopping.load() && !device.finishing.load(); }

// Hands what one read brought to the ring. While the ring is full the
// reader reads nothing more from the device, which keeps the bytes that
// come meanwhile. False when the port is being stopped.
bool Deliver(int port, Device& device, ReceivedBytes received) {
    int naps = 0;
    for (;;) {
        const size_t dealt = device.callback(port, received);
        if (dealt >= received.count) return true;
        received.bytes += dealt;
        if (received.lineStatus != nullptr) received.lineStatus += dealt;
        received.count -= dealt;
        received.newStream = false;
        if (dealt > 0) naps = 0;
        if (naps < kHeldNaps) {
            ++naps;
            std::this_thread::sleep_for(kHeldNap);
        } else {
            // Said before the last look, so a main flow that made room
            // after it sees the reader asleep and wakes it. Both sides
            // exchange the flag: whichever comes second sees the other's
            // work (the main flow's room, or the reader asleep).
            device.sleepingHeld.exchange(true);
            const size_t more = device.callback(port, received);
            if (more < received.count) WaitForWake(device, kHeldLookMilliseconds);
            device.sleepingHeld.store(false);
            received.bytes += more;
            if (received.lineStatus != nullptr) received.lineStatus += more;
            received.count -= more;
            if (received.count == 0) return true;
        }
        if (device.stopping.load()) return false;
    }
}

// A serial line or pseudo-terminal. A device that goes away (an adapter
// pulled out, the far end of a pseudo-terminal closed) is closed and looked
// for again every half second, so it works again when it comes back under
// its name, as a new stream.
void ReadLine(int port, Device& device) {
    MarkedByteParser parser{};
    uint8_t buffer[256];
    uint8_t bytes[sizeof buffer];
    uint8_t lineStatus[sizeof buffer];
    bool newStream = true;
    while (Reading(device)) {
        if (device.fd < 0) {
            if (WaitForWake(device, kRetryMilliseconds) || !MayLookAgain(device)) continue;
            std::string reason;
            const int fd = OpenLine(device, reason);
            if (fd < 0) continue;
            SetModemLines(fd, true);
            parser = MarkedByteParser{};
            TakeDevice(device, fd);
            newStream = true;
        }
        const ssize_t count = ReadDevice(device, buffer, sizeof buffer);
        if (count == 0) continue;
        if (count < 0) {
            DropDevice(device);
            continue;
        }
        const int64_t arrival = UtcMilliseconds();
        size_t parsed = 0;
        for (ssize_t i = 0; i < count; ++i) {
            if (ParseMarkedByte(parser, buffer[i], bytes[parsed], lineStatus[parsed])) ++parsed;
        }
        CountOverruns(device);
        if (!Deliver(port, device, ReceivedBytes{bytes, lineStatus, parsed, arrival, newStream})) return;
        newStream = false;
    }
}

// KISS over TCP: no line settings, no errored bytes. A lost connection is
// made again in the background, and each connection is a stream of its
// own; meanwhile sends are dropped.
void ReadTcp(int port, Device& device) {
    uint8_t buffer[1024];
    bool newStream = true;
    while (Reading(device)) {
        if (device.fd < 0) {
            const int fd = ConnectTcp(device);
            if (fd < 0) {
                WaitForWake(device, kRetryMilliseconds);
                continue;
            }
            TakeDevice(device, fd);
            newStream = true;
        }
        const ssize_t count = ReadDevice(device, buffer, sizeof buffer);
        if (count == 0) continue;
        if (count < 0) {
            DropDevice(device);
            // A peer that takes every connection and closes it at once would
            // otherwise be called again as fast as the loop runs.
            WaitForWake(device, kRetryMilliseconds);
            continue;
        }
        const ReceivedBytes received{buffer, nullptr, static_cast<size_t>(count), UtcMilliseconds(), newStream};
        if (!Deliver(port, device, received)) return;
        newStream = false;
    }
}

// A recorded byte stream, played at the speed the line would carry it, then
// silence until the stop.
void ReadReplay(int port, Device& device) {
    using Clock = std::chrono::steady_clock;
    while (Reading(device) && !device.replayArmed.load()) WaitForWake(device, -1);
    const Clock::time_point start = Clock::now() + kReplayLead;
    const auto perByte = std::chrono::microseconds(1000000 / SerialBytesPerSecond(device.lineSettings));
    uint8_t buffer[512];
    ssize_t filled = 0;
    ssize_t next = 0;
    int64_t played = 0;
    bool ended = false;
    while (Reading(device)) {
        if (next == filled && !ended) {
            filled = read(device.fd, buffer, sizeof buffer);
            next = 0;
            if (filled <= 0) {
                filled = 0;
                ended = true;
            }
        }
        if (ended) {
            WaitForWake(device, -1);
            continue;
        }
        const Clock::time_point due = start + perByte * played;
        const auto early = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        if (early > 0) {
            WaitForWake(device, static_cast<int>(early));
            continue;
        }
        if (!Deliver(port, device, ReceivedBytes{&buffer[next], nullptr, 1, UtcMilliseconds(), played == 0})) return;
        ++next;
        ++played;
    }
}

void RunReader(int port) {
    Device& device = Devices[port];
    switch (device.kind) {
        case DeviceKind::kLine: ReadLine(port, device); break;
        case DeviceKind::kTcp: ReadTcp(port, device); break;
        case DeviceKind::kReplay: ReadReplay(port, device); break;
        case DeviceKind::kNone: break;
    }
    device.finished.store(true);
}

void Wake(Device& device) {
    const uint64_t one = 1;
    static_cast<void>(write(device.wakeFd, &one, sizeof one));
}

// Writes one byte, waiting while the device is busy but not once it has
// gone away. Called with the device's lock held.
void WriteWaiting(Device& device, uint8_t byte) {
    for (;;) {
        const ssize_t written = device.kind == DeviceKind::kTcp ? send(device.fd, &byte, 1, MSG_NOSIGNAL)
                                                                : write(device.fd, &byte, 1);
        if (written == 1) return;
        if (written < 0 && errno != EAGAIN && errno != EINTR) return;
        pollfd wait{device.fd, POLLOUT, 0};
        if (poll(&wait, 1, kSendPollMilliseconds) > 0 &&
            (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return;
        }
    }
}

// "HOST:PORT" of tcp:HOST:PORT, HOST perhaps an IPv6 address in brackets:
// "" when both are there and PORT is a port number, else what is wrong.
// The resolver takes any number and keeps its low 16 bits, and takes
// service names too, so 99999 would be port 34463 and "kiss" whatever a
// services file says.
std::string SplitTcpName(const std::string& address, std::string& host, std::string& service) {
    size_t colon;
    if (!address.empty() && address[0] == '[') {
        const size_t close = address.find(']');
        if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') {
            return "expected tcp:HOST:PORT";
        }
        host = address.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = address.rfind(':');
        if (colon == std::string::npos) return "expected tcp:HOST:PORT";
        host = address.substr(0, colon);
    }
    service = address.substr(colon + 1);
    if (host.empty() || service.empty()) return "expected tcp:HOST:PORT";
    if (service.find_first_not_of("0123456789") != std::string::npos) return "port " + service + " is not a number";
    const bool tooLong = service.size() > 5;
    const long number = tooLong ? 0 : std::strtol(service.c_str(), nullptr, 10);
    if (tooLong || number < 1 || number > kHighestTcpPort) {
        return "port " + service + " is not between 1 and " + std::to_string(kHighestTcpPort);
    }
    return "";
}

// Opens the device named in `device`; "" or the report of why it cannot be.
std::string OpenDevice(int port, Device& device) {
    const std::string& name = device.name;
    if (name.rfind("tcp:", 0) == 0) {
        const std::string wrong = SplitTcpName(name.substr(4), device.host, device.service);
        if (!wrong.empty()) return CannotOpen(port, device, wrong);
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int failure = getaddrinfo(device.host.c_str(), device.service.c_str(), &hints, &found);
        if (failure != 0) {
            return CannotOpen(port, device, "host " + device.host + " not found (" + gai_strerror(failure) + ")");
        }
        freeaddrinfo(found);
        device.kind = DeviceKind::kTcp;
    } else if (name.rfind("replay:", 0) == 0) {
        device.path = name.substr(7);
        device.kind = DeviceKind::kReplay;
    } else {
        device.path = name;
        device.kind = DeviceKind::kLine;
    }

    device.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (device.wakeFd < 0) return CannotOpen(port, device, SystemErrorText(errno));
    switch (device.kind) {
        case DeviceKind::kLine: {
            std::string reason;
            device.fd = OpenLine(device, reason);
            if (device.fd < 0) return CannotOpen(port, device, reason);
            break;
        }
        case DeviceKind::kReplay:
            // Only a regular file is played: a FIFO would wait in the open
            // for a writer, before the screen and deaf to signals, and a
            // directory has no bytes to play.
            device.fd = OpenRegularFile(device.path.c_str(), O_RDONLY | O_CLOEXEC);
            if (device.fd < 0) {
                return CannotOpen(port, device, errno == ENOTSUP ? "not a regular file" : SystemErrorText(errno));
            }
            // A TNC in KISS mode from the start hands out frames at once;
            // no FEND will be sent to say so.
            if (device.kissOnly) device.replayArmed.store(true);
            break;
        case DeviceKind::kTcp:
            // A software TNC that is not listening yet is looked for again
            // in the background, as after a dropped connection.
            device.fd = ConnectTcp(device);
            break;
        case DeviceKind::kNone: break;
    }
    if (device.fd >= 0) {
        device.connections.store(1);
        device.connected.store(true);
    }
    return "";
}

// What was sent is still on its way; a close with received bytes unread
// would reset the connection and drop it. Waits until the peer has it all,
// for a second at most.
void DrainSocket(int fd) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSocketDrainMilliseconds);
    int queued = 0;
    while (ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    static_cast<void>(shutdown(fd, SHUT_WR));
}

// The line is left as it was found: what was sent has gone out (the 12
// bytes that take the TNC out of KISS mode must not die in the UART with
// DTR), then the modem lines drop and the line's own settings come back.
void ReleaseLine(const Device& device) {
    static_cast<void>(tcdrain(device.fd));
    SetModemLines(device.fd, false);
    static_cast<void>(tcsetattr(device.fd, TCSANOW, &device.ownSettings));
    ForgetForFault(device.fd);
    static_cast<void>(ioctl(device.fd, TIOCNXCL));
}

}  // namespace

std::string SerialInitialise(int port, LineSettings lineSettings) {
    if (!KnownPort(port)) return "";
    SerialStop(port);
    Device& device = Devices[port];
    device.name = SerialDeviceName(port);
    device.kissOnly = SerialDeviceKissOnly(port);
    device.lineSettings = lineSettings;
    device.stopping.store(false);
    device.finishing.store(false);
    device.finished.store(false);
    device.replayArmed.store(false);
    device.connected.store(false);
    device.connections.store(0);
    device.losses.store(0);
    device.bytesLost.store(0);

    const std::string failure = OpenDevice(port, device);
    // A device that did not open leaves the port as if it had never been
    // initialised: no reader starts on it and sends go nowhere.
    if (!failure.empty()) SerialStop(port);
    return failure;
}

void SerialStartReader(int port, ReceiveCallback callback) {
    if (!KnownPort(port)) return;
    Device& device = Devices[port];
    if (device.kind == DeviceKind::kNone || device.reader.joinable()) return;
    device.callback = callback;
    if (device.kind == DeviceKind::kLine) SetModemLines(device.fd, true);
    device.reader = std::thread(RunReader, port);
}

void SerialStop(int port) {
    if (!KnownPort(port)) return;
    Device& device = Devices[port];
    if (device.reader.joinable()) {
        device.stopping.store(true);
        Wake(device);
        device.reader.join();
    }
    if (device.fd >= 0) {
        if (device.kind == DeviceKind::kLine) ReleaseLine(device);
        if (device.kind == DeviceKind::kTcp) DrainSocket(device.fd);
        close(device.fd);
        device.fd = -1;
    }
    if (device.wakeFd >= 0) close(device.wakeFd);
    device.wakeFd = -1;
    device.kind = DeviceKind::kNone;
    device.callback = nullptr;
    device.connected.store(false);
}

void SerialFinishReading(int port) {
    if (!KnownPort(port)) return;
    Device& device = Devices[port];
    if (!device.reader.joinable() || device.finishing.exchange(true)) return;
    Wake(device);
}

bool SerialReaderFinished(int port) {
    if (!KnownPort(port)) return true;
    const Device& device = Devices[port];
    return !device.reader.joinable() || device.finished.load();
}

void SerialWakeReader(int port) {
    if (!KnownPort(port) || Devices[port].wakeFd < 0) return;
    // The reader naps a while before it sleeps; only a sleeping one needs
    // the system call.
    if (Devices[port].sleepingHeld.exchange(false)) Wake(Devices[port]);
}

SerialLinkState SerialLinkStatus(int port) {
    if (!KnownPort(port)) return SerialLinkState{};
    const Device& device = Devices[port];
    return SerialLinkState{device.kind != DeviceKind::kNone, device.connected.load(), device.connections.load(),
                           device.losses.load(), device.bytesLost.load(std::memory_order_relaxed)};
}

void SerialSendByte(int port, uint8_t byte) {
    if (!KnownPort(port)) return;
    Device& device = Devices[port];
    switch (device.kind) {
        case DeviceKind::kNone: return;
        case DeviceKind::kReplay:
            if (byte == kFend && !device.replayArmed.exchange(true)) Wake(device);
            return;
        case DeviceKind::kLine:
        case DeviceKind::kTcp: {
            std::lock_guard<std::mutex> guard(device.lock);
            if (device.fd >= 0) WriteWaiting(device, byte);
            return;
        }
    }
}

}  // namespace platform
