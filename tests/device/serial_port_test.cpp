// SPDX-License-Identifier: GPL-3.0-or-later
// The devices behind COM1: a pseudo-terminal as the line, a TCP server as a
// software TNC, a replayed capture; the line discipline's error marks; a
// device that vanishes and comes back; a device that cannot be opened.
#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "support/program_state.h"

namespace {

using Bytes = std::vector<int>;
using SteadyClock = std::chrono::steady_clock;

// Generous: a test only waits this long when the bytes never come.
constexpr auto kPatience = std::chrono::seconds(10);

constexpr uint8_t k4800N81 = 0xC3;

// Takes bytes from COM1's ring until `count` have come or patience ends.
Bytes TakeBytes(size_t count) {
    Bytes taken;
    const auto giveUp = SteadyClock::now() + kPatience;
    while (taken.size() < count && SteadyClock::now() < giveUp) {
        const int byte = serial::TakeReceivedByte(0);
        if (byte >= 0) {
            taken.push_back(byte);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return taken;
}

// Reads from a descriptor until `count` bytes have come or patience ends.
Bytes ReadBytes(int fd, size_t count) {
    Bytes got;
    const auto giveUp = SteadyClock::now() + kPatience;
    while (got.size() < count && SteadyClock::now() < giveUp) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0) continue;
        uint8_t buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

void WriteBytes(int fd, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void Open(const std::string& device) {
    setenv("QUORVEN_COM1", device.c_str(), 1);
    ASSERT_EQ(platform::SerialInitialise(0, k4800N81), "");
    serial::InstallReceiveDriver(0);
}

// One end of a pseudo-terminal plays the TNC; the other is COM1.
struct Pty {
    int tnc = -1;
    int line = -1;
    char path[64] = {};
    Pty() {
        if (openpty(&tnc, &line, path, nullptr, nullptr) != 0) return;
        // The TNC end takes bytes as they come, unchanged.
        termios raw{};
        tcgetattr(tnc, &raw);
        cfmakeraw(&raw);
        tcsetattr(tnc, TCSANOW, &raw);
    }
    ~Pty() { Close(); }
    void Close() {
        if (tnc >= 0) close(tnc);
        if (line >= 0) close(line);
        tnc = line = -1;
    }
};

class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProgramState();
        char pattern[] = "/tmp/quorven-serial-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        ResetProgramState();
        unsetenv("QUORVEN_COM1");
        std::string remove = "rm -rf '" + directory + "'";
        ASSERT_EQ(std::system(remove.c_str()), 0);
    }
    std::string directory;
};

TEST_F(SerialPortTest, PseudoTerminalCarriesBothWaysAndARealFfOnce) {
    Pty pty;
    ASSERT_GE(pty.tnc, 0);
    Open(pty.path);
    // A real FF arrives doubled by the line discipline and reaches the ring once.
    WriteBytes(pty.tnc, {0xC0, 0x00, 0xFF, 0x7E, 0xC0});
    EXPECT_EQ(TakeBytes(5), (Bytes{0xC0, 0x00, 0xFF, 0x7E, 0xC0}));

    for (int byte : {0x03, 0x1C0, 0xFF}) serial::SendByte(0, byte);
    EXPECT_EQ(ReadBytes(pty.tnc, 3), (Bytes{0x03, 0xC0, 0xFF}));

    // A pseudo-terminal cannot make a parity error; the dropping of marked
    // bytes is the handler's, tested with the fake device.
}

TEST_F(SerialPortTest, VanishedLineIsOpenedAgainWhenItReturns) {
    // COM1 names a link, so the device can come back under the same name as
    // a pulled adapter does.
    const std::string name = directory + "/ttyUSB0";
    auto first = std::make_unique<Pty>();
    ASSERT_GE(first->tnc, 0);
    ASSERT_EQ(symlink(first->path, name.c_str()), 0);
    Open(name);
    WriteBytes(first->tnc, {0x01});
    EXPECT_EQ(TakeBytes(1), (Bytes{0x01}));

    first.reset();              // the far end closes: the line hangs up
    serial::SendByte(0, 0x42);  // must not block on a line that is gone

    Pty second;
    ASSERT_GE(second.tnc, 0);
    ASSERT_EQ(unlink(name.c_str()), 0);
    ASSERT_EQ(symlink(second.path, name.c_str()), 0);
    // Bytes written before the reader has found the device again wait in
    // the new line; they are delivered once it is open.
    WriteBytes(second.tnc, {0x02, 0x03});
    EXPECT_EQ(TakeBytes(2), (Bytes{0x02, 0x03}));
    serial::SendByte(0, 0x44);
    EXPECT_EQ(ReadBytes(second.tnc, 1), (Bytes{0x44}));
}

// A pseudo-terminal that has gone never comes back, and the next one given
// its number belongs to some other program: it must be left alone.
TEST_F(SerialPortTest, VanishedPseudoTerminalIsNotTakenAgainUnderItsNumber) {
    auto first = std::make_unique<Pty>();
    ASSERT_GE(first->tnc, 0);
    const std::string path = first->path;
    Open(path);
    first.reset();
    // The number is free once the reader has let go of the line.
    auto other = std::make_unique<Pty>();
    const auto giveUp = SteadyClock::now() + kPatience;
    while (other->tnc >= 0 && other->path != path && SteadyClock::now() < giveUp) {
        other.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        other = std::make_unique<Pty>();
    }
    ASSERT_GE(other->tnc, 0);
    if (other->path != path) GTEST_SKIP() << "another program took the number";
    termios before{};
    ASSERT_EQ(tcgetattr(other->line, &before), 0);
    WriteBytes(other->tnc, {0x55});
    // Long enough for two looks for the device.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(serial::TakeReceivedByte(0), -1);
    termios after{};
    ASSERT_EQ(tcgetattr(other->line, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

// A small KISS-over-TCP server on 127.0.0.1 as a software TNC offers it.
struct TcpServer {
    int listener = -1;
    int port = 0;
    TcpServer() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        listen(listener, 4);
    }
    ~TcpServer() { close(listener); }
    // The next connection, or -1 when none comes.
    int Accept() const {
        pollfd wait{listener, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <= 0) return -1;
        return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

TEST_F(SerialPortTest, KissOverTcpDeliversFramesAndComesBackAfterADropAsANewStream) {
    TcpServer server;
    ASSERT_GT(server.port, 0);
    Open("tcp:127.0.0.1:" + std::to_string(server.port));
    const int first = server.Accept();
    ASSERT_GE(first, 0);
    EXPECT_TRUE(platform::SerialLinkStatus(0).connected);
    for (int byte : {0x03, 0xC0, 0x01, 0x1E, 0xC0}) serial::SendByte(0, byte);
    EXPECT_EQ(ReadBytes(first, 5), (Bytes{0x03, 0xC0, 0x01, 0x1E, 0xC0}));
    const int64_t sentAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
    WriteBytes(first, {0xC0, 0x00, 0x41, 0xC0});
    EXPECT_EQ(TakeBytes(4), (Bytes{0xC0, 0x00, 0x41, 0xC0}));
    // Stamped when the read returned, on the system clock in milliseconds.
    EXPECT_GE(serial::LastTakenArrival(0), sentAt);
    EXPECT_LT(serial::LastTakenArrival(0), sentAt + 5000);

    close(first);
    // While the connection is down a send is dropped, not waited on.
    const int second = server.Accept();
    ASSERT_GE(second, 0);
    WriteBytes(second, {0xC0, 0x00, 0x42, 0xC0});
    const auto giveUp = SteadyClock::now() + kPatience;
    while (serial::PeekReceivedRun(0).length == 0 && SteadyClock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(serial::PeekReceivedRun(0).newStream) << "the second connection's first byte begins a stream";
    Bytes taken = TakeBytes(1);
    EXPECT_FALSE(serial::PeekReceivedRun(0).newStream);
    const Bytes rest = TakeBytes(3);
    taken.insert(taken.end(), rest.begin(), rest.end());
    EXPECT_EQ(taken, (Bytes{0xC0, 0x00, 0x42, 0xC0}));
    const platform::SerialLinkState state = platform::SerialLinkStatus(0);
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.connections, 2u);
    EXPECT_EQ(state.losses, 1u);
    serial::SendByte(0, 0x0D);
    EXPECT_EQ(ReadBytes(second, 1), (Bytes{0x0D}));
    close(second);
}

// A peer that closes every connection it takes is called again at the
// pace of a lost connection, not thousands of times a second.
TEST_F(SerialPortTest, KissOverTcpPeerThatClosesAtOnceIsNotHammered) {
    TcpServer server;
    ASSERT_GT(server.port, 0);
    Open("tcp:127.0.0.1:" + std::to_string(server.port));
    int connections = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    while (std::chrono::steady_clock::now() < end) {
        pollfd wait{server.listener, POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0) continue;
        const int connection = accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        close(connection);
        ++connections;
    }
    EXPECT_GE(connections, 1);
    EXPECT_LE(connections, 3);
}

TEST_F(SerialPortTest, KissOverTcpSendWhileDisconnectedDoesNotBlock) {
    int port;
    {
        TcpServer gone;
        port = gone.port;
    }
    Open("tcp:127.0.0.1:" + std::to_string(port));
    for (int i = 0; i < 100; ++i) serial::SendByte(0, 0x55);
    EXPECT_EQ(serial::TakeReceivedByte(0), -1);
}

TEST_F(SerialPortTest, ReplayPlaysTheCaptureAtLineSpeedOnceKissBegins) {
    const std::string capture = directory + "/pass.kiss";
    std::vector<uint8_t> recorded;
    for (int i = 0; i < 48; ++i) recorded.push_back(static_cast<uint8_t>(i * 5 + 0xC0));
    FILE* file = std::fopen(capture.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(recorded.data(), 1, recorded.size(), file);
    std::fclose(file);

    Open("replay:" + capture);
    // The TNC commands before KISS start nothing.
    for (int byte : {0x03, 0x4B, 0x0D}) serial::SendByte(0, byte);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(serial::ReceiveDataWaiting(0), 0);

    const auto began = SteadyClock::now();
    serial::SendByte(0, 0xC0);
    const Bytes played = TakeBytes(recorded.size());
    const auto took = SteadyClock::now() - began;
    EXPECT_EQ(played, Bytes(recorded.begin(), recorded.end()));
    // 48 bytes at 480 a second after the half second's lead: never sooner.
    EXPECT_GE(took, std::chrono::milliseconds(500 + 95));
    EXPECT_EQ(serial::TakeReceivedByte(0), -1);
}

TEST_F(SerialPortTest, DeviceThatCannotBeOpenedIsReportedWithItsNameAndReason) {
    const struct {
        std::string device;
        std::string report;
    } cases[] = {
        {"/nonexistent-quorven/ttyUSB0",
         "Cannot open COM1 device /nonexistent-quorven/ttyUSB0: No such file or directory"},
        {"replay:/nonexistent-quorven/pass.kiss",
         "Cannot open COM1 device replay:/nonexistent-quorven/pass.kiss: No such file or directory"},
        {"/dev/null", "Cannot open COM1 device /dev/null: Inappropriate ioctl for device"},
        {"tcp:localhost", "Cannot open COM1 device tcp:localhost: expected tcp:HOST:PORT"},
        {"tcp::8001", "Cannot open COM1 device tcp::8001: expected tcp:HOST:PORT"},
        {"tcp:127.0.0.1:", "Cannot open COM1 device tcp:127.0.0.1:: expected tcp:HOST:PORT"},
        {"tcp:[::1]8001", "Cannot open COM1 device tcp:[::1]8001: expected tcp:HOST:PORT"},
        // The resolver would take 99999 as 34463, and a service name as
        // whatever a services file says.
        {"tcp:127.0.0.1:99999",
         "Cannot open COM1 device tcp:127.0.0.1:99999: port 99999 is not between 1 and 65535"},
        {"tcp:127.0.0.1:0", "Cannot open COM1 device tcp:127.0.0.1:0: port 0 is not between 1 and 65535"},
        {"tcp:127.0.0.1:000065536",
         "Cannot open COM1 device tcp:127.0.0.1:000065536: port 000065536 is not between 1 and 65535"},
        {"tcp:127.0.0.1:kiss", "Cannot open COM1 device tcp:127.0.0.1:kiss: port kiss is not a number"},
        {"tcp:127.0.0.1:-1", "Cannot open COM1 device tcp:127.0.0.1:-1: port -1 is not a number"},
        {"tcp:127.0.0.1:80 01", "Cannot open COM1 device tcp:127.0.0.1:80 01: port 80 01 is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        setenv("QUORVEN_COM1", c.device.c_str(), 1);
        EXPECT_EQ(platform::SerialInitialise(0, k4800N81), c.report);
    }
    // The resolver's own words differ with the machine's network.
    setenv("QUORVEN_COM1", "tcp:no-such-host.invalid:8001", 1);
    EXPECT_EQ(platform::SerialInitialise(0, k4800N81).rfind(
                  "Cannot open COM1 device tcp:no-such-host.invalid:8001: host no-such-host.invalid not found (", 0),
              0u);
}

// Two programs on one line would split its bytes between them: the second
// opening of a line that is held is refused with a reason.
TEST_F(SerialPortTest, LineHeldByOneOpeningIsRefusedToTheNext) {
    Pty pty;
    ASSERT_GE(pty.tnc, 0);
    Open(pty.path);
    setenv("QUORVEN_COM2", pty.path, 1);
    EXPECT_EQ(platform::SerialInitialise(1, k4800N81),
              std::string("Cannot open COM2 device ") + pty.path + ": in use by another program");
    // The first holder still has every byte.
    WriteBytes(pty.tnc, {0xC0, 0x41});
    EXPECT_EQ(TakeBytes(2), (Bytes{0xC0, 0x41}));
    serial::RemoveReceiveDriver(0);
    EXPECT_EQ(platform::SerialInitialise(1, k4800N81), "") << "released at the stop";
    platform::SerialStop(1);
    unsetenv("QUORVEN_COM2");
}

// At the stop what was sent has gone out and the line has its own settings
// again, not the program's raw ones.
TEST_F(SerialPortTest, StopLeavesTheLineAsItWasFoundWithTheLastBytesSent) {
    Pty pty;
    ASSERT_GE(pty.tnc, 0);
    // A line as another program might have left it: cooked, echoing, 9600.
    termios before{};
    ASSERT_EQ(tcgetattr(pty.line, &before), 0);
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_iflag |= ICRNL | IXON;
    cfsetispeed(&before, B9600);
    cfsetospeed(&before, B9600);
    ASSERT_EQ(tcsetattr(pty.line, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(pty.line, &before), 0);
    Open(pty.path);
    termios during{};
    ASSERT_EQ(tcgetattr(pty.line, &during), 0);
    ASSERT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the program's raw settings were never set";
    ASSERT_EQ(cfgetospeed(&during), static_cast<speed_t>(B4800));
    const Bytes leaveKiss = {0xC0, 0xC0, 0x05, 0x00, 0xC0, 0x0D, 0x0D, 0xC0, 0xC0, 0xC0, 0xFF, 0xC0};
    for (const int byte : leaveKiss) serial::SendByte(0, byte);
    serial::RemoveReceiveDriver(0);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.line, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(ReadBytes(pty.tnc, leaveKiss.size()), leaveKiss);
}

// The main flow away while the TNC floods: the ring fills, the reader stops
// reading, the pseudo-terminal holds the rest, and when the main flow comes
// back every byte is there, in order, none twice.
TEST_F(SerialPortTest, FloodWhileTheMainFlowIsAwayLosesNothing) {
    Pty pty;
    ASSERT_GE(pty.tnc, 0);
    Open(pty.path);
    std::vector<uint8_t> flood(40000);
    for (size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<uint8_t>((i * 7) % 255);  // no FF to double
    std::thread tnc([&pty, &flood] {
        size_t sent = 0;
        while (sent < flood.size()) {
            pollfd wait{pty.tnc, POLLOUT, 0};
            if (poll(&wait, 1, 1000) <= 0) break;
            const ssize_t n = write(pty.tnc, flood.data() + sent, flood.size() - sent);
            if (n > 0) sent += static_cast<size_t>(n);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(serial::ReceiveRing[0].readerHeld.load(), true) << "the flood never filled the ring";
    const Bytes taken = TakeBytes(flood.size());
    tnc.join();
    EXPECT_EQ(taken, Bytes(flood.begin(), flood.end()));
}

// Opening the port of the command line on such a device reports it by name,
// with nothing left installed; program control then ends the run.
TEST_F(SerialPortTest, DeviceThatCannotBeOpenedIsReportedByName) {
    const std::string missing = "/nonexistent-quorven/ttyUSB0";
    const std::string capture = "/nonexistent-quorven/pass.kiss";
    const struct {
        std::string device;
        std::string report;
    } cases[] = {
        {missing, "Cannot open COM1 device " + missing + ": No such file or directory"},
        {"replay:" + capture, "Cannot open COM1 device replay:" + capture + ": No such file or directory"},
        {"/dev/null", "Cannot open COM1 device /dev/null: Inappropriate ioctl for device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        setenv("QUORVEN_COM1", c.device.c_str(), 1);
        char spec[] = "COM1:4800,N,8,1";
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(serial::OpenSerialPort(spec), c.report);
        ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(serial::ReceiveRing[0].installed);
    }
}

}  // namespace
