// The devices of COM1 and COM2 and their reader threads: the UART and its
// receive interrupt, made of termios, sockets and a thread per open port.
//
// Each open port has one reader thread, the only caller of the receive
// callback. The main flow sends under the port's lock; the reader takes the
// lock only to drop or replace a device that went away, so a send never
// writes to a descriptor that is being closed. Every wait of the reader
// polls the port's wake event too, so SerialStop ends it at once.
//
// A port whose device was never opened by SerialInitialise has no reader:
// starting it starts nothing, and bytes sent to it go nowhere, so the
// receive ring can be installed on its own.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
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
constexpr auto kReplayLead = std::chrono::milliseconds(500);

enum class DeviceKind { kNone, kLine, kTcp, kReplay };

struct Device {
    DeviceKind kind = DeviceKind::kNone;
    std::string name;  // as the environment gave it, for messages
    std::string path;  // line device or replay file
    std::string host;
    std::string service;
    uint8_t initByte = 0;
    // The line as last opened: a pseudo-terminal, and the name's own
    // identity (a link is told apart from one made again).
    bool pseudoTerminal = false;
    ino_t nameInode = 0;
    timespec nameChanged{};

    std::mutex lock;  // guards fd against a send while the reader replaces it
    int fd = -1;      // -1 while the device is away
    int wakeFd = -1;  // eventfd: stop, or the replay was armed
    std::atomic<bool> stopping{false};
    std::atomic<bool> replayArmed{false};
    std::thread reader;
    ReceiveCallback callback = nullptr;

    // A reader still running when the program ends (an exit that skipped
    // the release) must not abort the exit.
    ~Device() {
        if (reader.joinable()) reader.detach();
    }
};

Device Devices[kPorts];

bool KnownPort(int port) { return port >= 0 && port < kPorts; }

std::string CannotOpen(int port, const Device& device, const char* reason) {
    return "Cannot open COM" + std::to_string(port + 1) + " device " + device.name + ": " + reason;
}

speed_t BaudConstant(uint8_t initByte) {
    static constexpr speed_t kSpeeds[8] = {B110, B150, B300, B600, B1200, B2400, B4800, B9600};
    return kSpeeds[initByte >> 5];
}

// Raw bytes in the line settings of the initialisation byte; parity and
// framing errors and breaks marked in the byte stream (INPCK, PARMRK, no
// IGNPAR, IGNBRK or BRKINT), so the reader can drop those bytes as the
// interrupt handler did.
bool ApplyLineSettings(int fd, uint8_t initByte) {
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

// The device opened and set, or -1 with errno telling why.
int OpenLine(Device& device) {
    const int fd = open(device.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    device.pseudoTerminal = IsPseudoTerminal(fd);
    NoteName(device);
    if (!ApplyLineSettings(fd, device.initByte)) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// True when the wake event fired (a stop, or the replay armed) within
// `milliseconds`; -1 waits without limit.
bool WaitForWake(Device& device, int milliseconds) {
    pollfd wake{device.wakeFd, POLLIN, 0};
    if (poll(&wake, 1, milliseconds) <= 0) return false;
    uint64_t count;
    static_cast<void>(read(device.wakeFd, &count, sizeof count));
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
    std::lock_guard<std::mutex> guard(device.lock);
    if (device.fd >= 0) close(device.fd);
    device.fd = -1;
}

void TakeDevice(Device& device, int fd) {
    std::lock_guard<std::mutex> guard(device.lock);
    device.fd = fd;
}

// Waits for the device to be readable and reads what is there. The byte
// count, 0 when the wake event fired (stop), or -1 when the device went away.
ssize_t ReadDevice(Device& device, uint8_t* buffer, size_t size) {
    for (;;) {
        pollfd waits[2] = {{device.fd, POLLIN, 0}, {device.wakeFd, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (waits[1].revents != 0) return 0;
        if ((waits[0].revents & POLLIN) != 0) {
            const ssize_t count = read(device.fd, buffer, size);
            if (count > 0) return count;
            if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return -1;  // end of stream, EIO of a hung-up line
        }
        if ((waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return -1;
    }
}

// A serial line or pseudo-terminal. A device that goes away (an adapter
// pulled out, the far end of a pseudo-terminal closed) is closed and looked
// for again every half second, so it works again when it comes back under
// its name.
void ReadLine(int port, Device& device) {
    MarkedByteParser parser{};
    uint8_t buffer[256];
    while (!device.stopping.load()) {
        if (device.fd < 0) {
            if (WaitForWake(device, kRetryMilliseconds) || !MayLookAgain(device)) continue;
            const int fd = OpenLine(device);
            if (fd < 0) continue;
            SetModemLines(fd, true);
            parser = MarkedByteParser{};
            TakeDevice(device, fd);
        }
        const ssize_t count = ReadDevice(device, buffer, sizeof buffer);
        if (count < 0) {
            DropDevice(device);
            continue;
        }
        for (ssize_t i = 0; i < count; ++i) {
            uint8_t byte;
            uint8_t lineStatus;
            if (ParseMarkedByte(parser, buffer[i], byte, lineStatus)) device.callback(port, byte, lineStatus);
        }
    }
}

// KISS over TCP: no line settings, no errored bytes. A lost connection is
// made again in the background; meanwhile sends are dropped.
void ReadTcp(int port, Device& device) {
    uint8_t buffer[1024];
    while (!device.stopping.load()) {
        if (device.fd < 0) {
            const int fd = ConnectTcp(device);
            if (fd < 0) {
                WaitForWake(device, kRetryMilliseconds);
                continue;
            }
            TakeDevice(device, fd);
        }
        const ssize_t count = ReadDevice(device, buffer, sizeof buffer);
        if (count < 0) {
            DropDevice(device);
            // A peer that takes every connection and closes it at once would
            // otherwise be called again as fast as the loop runs.
            WaitForWake(device, kRetryMilliseconds);
            continue;
        }
        for (ssize_t i = 0; i < count; ++i) device.callback(port, buffer[i], kLineDataReady);
    }
}

// A recorded byte stream, played at the speed the line would carry it, then
// silence until the stop.
void ReadReplay(int port, Device& device) {
    using Clock = std::chrono::steady_clock;
    while (!device.stopping.load() && !device.replayArmed.load()) WaitForWake(device, -1);
    const Clock::time_point start = Clock::now() + kReplayLead;
    const auto perByte = std::chrono::microseconds(1000000 / SerialBytesPerSecond(device.initByte));
    uint8_t buffer[512];
    ssize_t filled = 0;
    ssize_t next = 0;
    int64_t played = 0;
    bool ended = false;
    while (!device.stopping.load()) {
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
        device.callback(port, buffer[next++], kLineDataReady);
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

// Opens the device named in `device`; "" or the report of why it cannot be.
std::string OpenDevice(int port, Device& device) {
    const std::string& name = device.name;
    if (name.rfind("tcp:", 0) == 0) {
        const size_t colon = name.rfind(':');
        if (colon <= 4 || colon + 1 == name.size()) {
            return CannotOpen(port, device, "expected tcp:HOST:PORT");
        }
        device.host = name.substr(4, colon - 4);
        device.service = name.substr(colon + 1);
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int failure = getaddrinfo(device.host.c_str(), device.service.c_str(), &hints, &found);
        if (failure != 0) return CannotOpen(port, device, gai_strerror(failure));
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
        case DeviceKind::kLine:
            device.fd = OpenLine(device);
            if (device.fd < 0) return CannotOpen(port, device, SystemErrorText(errno));
            break;
        case DeviceKind::kReplay:
            device.fd = open(device.path.c_str(), O_RDONLY | O_CLOEXEC);
            if (device.fd < 0) return CannotOpen(port, device, SystemErrorText(errno));
            break;
        case DeviceKind::kTcp:
            // A software TNC that is not listening yet is looked for again
            // in the background, as after a dropped connection.
            device.fd = ConnectTcp(device);
            break;
        case DeviceKind::kNone: break;
    }
    return "";
}

}  // namespace

std::string SerialInitialise(int port, uint8_t initByte) {
    if (!KnownPort(port)) return "";
    SerialStop(port);
    Device& device = Devices[port];
    device.name = SerialDeviceName(port);
    device.initByte = initByte;
    device.stopping.store(false);
    device.replayArmed.store(false);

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
        if (device.kind == DeviceKind::kLine) SetModemLines(device.fd, false);
        close(device.fd);
        device.fd = -1;
    }
    if (device.wakeFd >= 0) close(device.wakeFd);
    device.wakeFd = -1;
    device.kind = DeviceKind::kNone;
    device.callback = nullptr;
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
