// SPDX-License-Identifier: GPL-3.0-or-later
// quorven-tnc-simulator: a TNC on a pseudo-terminal (or on a TCP port) for
// tests and demonstrations. It records every byte the program sends, with
// the time it came, and sends KISS frames from a raw capture at a pace.
//
//   quorven-tnc-simulator [--link FILE] [--log FILE] [--frames FILE]
//                         [--rate BYTES_PER_SECOND] [--after-bytes N]
//                         [--after-kiss] [--on-signal] [--wait MS] [--tcp PORT]
//                         [--close-after-send]
//
//   --link FILE        also write the device name for QUORVEN_COM1 to FILE
//                      (the pseudo-terminal's path, or tcp:127.0.0.1:PORT);
//                      the file appears complete or not at all. The name
//                      is always printed as the first line on stdout.
//   --log FILE         one line per received byte, "SECONDS.MICROSECONDS HEX"
//                      (wall clock, hex in lower case), written at once.
//   --frames FILE      the bytes to send, a raw capture as the program writes
//                      one (made with quorven-capture-maker).
//   --rate N           bytes a second (default 480, 4800 baud at 8N1);
//                      0 sends as fast as the line takes them.
//   --after-bytes N    start sending once N bytes have been received.
//   --after-kiss       start sending once the KISS parameters of the start-up
//                      have come (their last frame, slot time: C0 03 00 C0).
//   --on-signal        send the capture (again, from its beginning) at every
//                      SIGUSR1, so a test decides when frames come.
//   --wait MS          let MS milliseconds pass after the cue before the first
//                      byte (a TNC's own delay before it hands out frames).
//   --tcp PORT         listen on 127.0.0.1:PORT instead (0: any free port),
//                      KISS over TCP as software TNCs offer it; each new
//                      connection is sent the capture from its beginning.
//   --close-after-send end once the capture has been sent: the line goes
//                      away under the program, as a pulled adapter does.
//
// Without --after-bytes, --after-kiss or --on-signal the capture is sent at
// once. The
// simulator runs until SIGTERM or SIGINT (or the end of --close-after-send).
// It cannot make parity or framing errors: a pseudo-terminal carries bytes,
// not bits.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "export/failure.h"
#include "export/option_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string linkFile;
    std::string logFile;
    std::string framesFile;
    long rate = 480;
    long afterBytes = -1;
    long waitMilliseconds = 0;
    bool afterKiss = false;
    bool onSignal = false;
    long tcpPort = -1;
    bool closeAfterSend = false;
};

volatile std::sig_atomic_t Ending = 0;
volatile std::sig_atomic_t SendAgain = 0;

void OnEnd(int) { Ending = 1; }
void OnSendAgain(int) { SendAgain = 1; }

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "quorven-tnc-simulator: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::exit(1);
}

bool ParseCount(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= 0;
}

// A count of the option `name` from its text, or the end of the run.
long CountOf(const std::string& text, const char* name, const char* wants, long limit = LONG_MAX) {
    long value = 0;
    if (!ParseCount(text.c_str(), value) || value > limit) Fail((std::string(name) + " wants " + wants).c_str(), text);
    return value;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    std::string rate, afterBytes, wait, tcp;
    const std::vector<exporter::OptionSpec> specs = {
        {"after-kiss", 0, &options.afterKiss, nullptr},
        {"on-signal", 0, &options.onSignal, nullptr},
        {"close-after-send", 0, &options.closeAfterSend, nullptr},
        {"link", 0, nullptr, &options.linkFile},
        {"log", 0, nullptr, &options.logFile},
        {"frames", 0, nullptr, &options.framesFile},
        {"rate", 0, nullptr, &rate},
        {"after-bytes", 0, nullptr, &afterBytes},
        {"wait", 0, nullptr, &wait},
        {"tcp", 0, nullptr, &tcp},
    };
    std::vector<std::string> operands;
    try {
        operands = exporter::ReadOptions(std::vector<std::string>(argv + 1, argv + argc), specs);
    } catch (const exporter::Failure& failure) {
        Fail(failure.what(), "");
    }
    if (!operands.empty()) Fail("no operand is taken", operands[0]);
    if (!rate.empty()) options.rate = CountOf(rate, "--rate", "a count");
    if (!afterBytes.empty()) options.afterBytes = CountOf(afterBytes, "--after-bytes", "a count");
    if (!wait.empty()) options.waitMilliseconds = CountOf(wait, "--wait", "milliseconds");
    if (!tcp.empty()) options.tcpPort = CountOf(tcp, "--tcp", "a port number", 65535);
    return options;
}

std::vector<uint8_t> ReadCapture(const std::string& name) {
    std::vector<uint8_t> bytes;
    if (name.empty()) return bytes;
    FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) Fail("cannot read the frames", name + ": " + std::strerror(errno));
    uint8_t buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + count);
    std::fclose(file);
    return bytes;
}

// Written under a temporary name and renamed, so a test that waits for the
// file never reads half a name.
void WriteLinkFile(const std::string& name, const std::string& device) {
    const std::string part = name + ".part";
    FILE* file = std::fopen(part.c_str(), "w");
    if (file == nullptr) Fail("cannot write the link file", part + ": " + std::strerror(errno));
    std::fprintf(file, "%s\n", device.c_str());
    if (std::fclose(file) != 0 || std::rename(part.c_str(), name.c_str()) != 0) {
        Fail("cannot write the link file", name + ": " + std::strerror(errno));
    }
}

// The pseudo-terminal's far end stays open here too, so the line does not
// hang up while the program closes and opens it; it is raw until the
// program sets it, so nothing sent is echoed back.
int OpenPseudoTerminal(std::string& device) {
    int master = -1;
    int slave = -1;
    char path[128];
    if (openpty(&master, &slave, path, nullptr, nullptr) != 0)
        Fail("cannot open a pseudo-terminal", std::strerror(errno));
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    device = path;
    return master;
}

int ListenTcp(long port, std::string& device) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) Fail("cannot make a socket", std::strerror(errno));
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        Fail("cannot listen on 127.0.0.1", std::to_string(port) + ": " + std::strerror(errno));
    }
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    device = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    return listener;
}

void LogByte(FILE* log, uint8_t byte) {
    if (log == nullptr) return;
    timeval now{};
    gettimeofday(&now, nullptr);
    std::fprintf(log, "%lld.%06ld %02x\n", static_cast<long long>(now.tv_sec), static_cast<long>(now.tv_usec),
                 byte);
    std::fflush(log);
}

// What one connection (or the one line) has received and been sent.
struct Session {
    long received = 0;
    uint32_t lastFour = 0;  // the last four bytes received, newest lowest
    bool sending = false;
    bool lineFull = false;  // the last write was refused; wait until the line takes more
    size_t sent = 0;
    Clock::time_point start;
};

constexpr uint32_t kSlotTimeFrame = 0xC00300C0;  // C0 03 00 C0

void StartSending(Session& session, const Options& options) {
    session.sending = true;
    session.sent = 0;
    session.start = Clock::now() + std::chrono::milliseconds(options.waitMilliseconds);
}

void Receive(Session& session, const Options& options, FILE* log, const uint8_t* bytes, ssize_t count) {
    for (ssize_t i = 0; i < count; ++i) {
        LogByte(log, bytes[i]);
        ++session.received;
        session.lastFour = session.lastFour << 8 | bytes[i];
        if (session.sending) continue;
        if ((options.afterBytes >= 0 && session.received >= options.afterBytes) ||
            (options.afterKiss && session.lastFour == kSlotTimeFrame)) {
            StartSending(session, options);
        }
    }
}

// Sends what is due; the milliseconds until the next byte is due, or -1.
int Send(Session& session, const Options& options, const std::vector<uint8_t>& capture, int fd) {
    if (!session.sending || session.sent >= capture.size()) return -1;
    const Clock::time_point now = Clock::now();
    if (now < session.start) {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(session.start - now).count() + 1);
    }
    size_t due = capture.size();
    if (options.rate > 0) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - session.start);
        due = std::min(capture.size(), static_cast<size_t>(elapsed.count() * options.rate / 1000000 + 1));
    }
    session.lineFull = false;
    while (session.sent < due) {
        const ssize_t written = write(fd, capture.data() + session.sent, due - session.sent);
        if (written <= 0) {
            session.lineFull = true;
            return -1;
        }
        session.sent += static_cast<size_t>(written);
    }
    if (session.sent >= capture.size()) return -1;
    return static_cast<int>(std::max(1L, 1000 / std::max(1L, options.rate)));
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    const std::vector<uint8_t> capture = ReadCapture(options.framesFile);

    struct sigaction action {};
    action.sa_handler = OnEnd;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = OnSendAgain;
    sigaction(SIGUSR1, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    FILE* log = nullptr;
    if (!options.logFile.empty()) {
        log = std::fopen(options.logFile.c_str(), "w");
        if (log == nullptr) Fail("cannot write the log", options.logFile + ": " + std::strerror(errno));
    }

    std::string device;
    const bool tcp = options.tcpPort >= 0;
    const int listener = tcp ? ListenTcp(options.tcpPort, device) : -1;
    int line = tcp ? -1 : OpenPseudoTerminal(device);
    std::printf("%s\n", device.c_str());
    std::fflush(stdout);
    if (!options.linkFile.empty()) WriteLinkFile(options.linkFile, device);

    const bool sendAtOnce = options.afterBytes < 0 && !options.afterKiss && !options.onSignal;
    Session session;
    if (line >= 0 && sendAtOnce) StartSending(session, options);

    while (Ending == 0) {
        if (SendAgain != 0 && options.onSignal) {
            SendAgain = 0;
            StartSending(session, options);
        }
        if (options.closeAfterSend && session.sending && session.sent >= capture.size()) break;
        const int wait = line >= 0 ? Send(session, options, capture, line) : -1;
        pollfd watched{line >= 0 ? line : listener, POLLIN, 0};
        if (line >= 0 && session.lineFull) watched.events |= POLLOUT;
        // Look at the signal flag now and then even when nothing happens.
        const int timeout = wait < 0 ? 100 : std::min(wait, 100);
        if (poll(&watched, 1, timeout) <= 0) continue;

        if (line < 0) {
            line = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            session = Session{};
            if (line >= 0 && sendAtOnce) StartSending(session, options);
            continue;
        }
        if ((watched.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        uint8_t buffer[512];
        const ssize_t count = read(line, buffer, sizeof buffer);
        if (count > 0) {
            Receive(session, options, log, buffer, count);
        } else if (tcp && (count == 0 || (errno != EAGAIN && errno != EINTR))) {
            close(line);  // the program went away; wait for it to come back
            line = -1;
        }
    }
    if (log != nullptr) std::fclose(log);
    if (line >= 0) close(line);
    return 0;
}
