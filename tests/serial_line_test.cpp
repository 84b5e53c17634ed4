// SPDX-License-Identifier: GPL-3.0-or-later
// The serial line arithmetic every device shares: the undoing of the line
// discipline's marks, the character rate of a line setting and the device
// name of a port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/serial_port.h"

namespace {

TEST(MarkedByteParser, UndoesTheLineDisciplineMarks) {
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        std::vector<std::pair<int, uint8_t>> out;  // byte, line status
    };
    const uint8_t ok = platform::kLineDataReady;
    const uint8_t bad = platform::kLineParityError | platform::kLineFramingError;
    const Case cases[] = {
        {"plain bytes", {0x41, 0x00, 0xC0}, {{0x41, ok}, {0x00, ok}, {0xC0, ok}}},
        {"a real FF", {0xFF, 0xFF, 0x42}, {{0xFF, ok}, {0x42, ok}}},
        {"two real FFs", {0xFF, 0xFF, 0xFF, 0xFF}, {{0xFF, ok}, {0xFF, ok}}},
        {"a byte with an error", {0x41, 0xFF, 0x00, 0x55, 0x42}, {{0x41, ok}, {0x55, bad}, {0x42, ok}}},
        {"a marked FF", {0xFF, 0x00, 0xFF, 0x43}, {{0xFF, bad}, {0x43, ok}}},
        {"a break", {0xFF, 0x00, 0x00}, {{0x00, platform::kLineBreak}}},
        {"a lone FF", {0xFF, 0x44}, {{0x44, ok}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::MarkedByteParser parser{};
        std::vector<std::pair<int, uint8_t>> out;
        for (uint8_t in : c.in) {
            uint8_t byte = 0;
            uint8_t status = 0;
            if (platform::ParseMarkedByte(parser, in, byte, status)) out.emplace_back(byte, status);
        }
        EXPECT_EQ(out, c.out);
    }
}

TEST(SerialBytesPerSecond, CountsStartParityAndStopBits) {
    EXPECT_EQ(platform::SerialBytesPerSecond(0xC3), 480);  // 4800 8N1: 10 bits
    EXPECT_EQ(platform::SerialBytesPerSecond(0xFE), 872);  // 9600 7E2: 11 bits
    EXPECT_EQ(platform::SerialBytesPerSecond(0x8E), 109);  // 1200 7O2: 11 bits
    EXPECT_EQ(platform::SerialBytesPerSecond(0x02), 12);   // 110 7N1: 9 bits
    EXPECT_EQ(platform::SerialBytesPerSecond(0x103), 1920);   // 19200 8N1
    EXPECT_EQ(platform::SerialBytesPerSecond(0x41E), 10472);  // 115200 7E2
    EXPECT_EQ(platform::SerialBytesPerSecond(0x503), 23040);  // 230400 8N1
}

TEST(SerialDeviceName, EnvironmentNamesTheDeviceElseTheFirstTwoUarts) {
    const struct {
        int port;
        const char* configured;  // nullptr: unset
        std::string name;
        bool kissOnly;
    } cases[] = {
        {0, nullptr, "/dev/ttyS0", false},
        {1, nullptr, "/dev/ttyS1", false},
        {0, "", "/dev/ttyS0", false},
        {0, "/dev/ttyUSB0", "/dev/ttyUSB0", false},
        {1, "tcp:127.0.0.1:8001", "tcp:127.0.0.1:8001", false},
        {1, "replay:pass.kiss", "replay:pass.kiss", false},
        {0, "kiss:tcp:127.0.0.1:8001", "tcp:127.0.0.1:8001", true},
        {1, "kiss:/dev/pts/7", "/dev/pts/7", true},
        {0, "kiss:replay:demo-pass.kiss", "replay:demo-pass.kiss", true},
        {0, "kiss:", "/dev/ttyS0", true},
        {0, "KISS:/dev/pts/7", "KISS:/dev/pts/7", false},  // a name as any other
        {0, "/dev/kiss:0", "/dev/kiss:0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* variable = c.port == 0 ? "QUORVEN_COM1" : "QUORVEN_COM2";
        if (c.configured == nullptr) {
            unsetenv(variable);
        } else {
            setenv(variable, c.configured, 1);
        }
        EXPECT_EQ(platform::SerialDeviceName(c.port), c.name);
        EXPECT_EQ(platform::SerialDeviceKissOnly(c.port), c.kissOnly);
        unsetenv(variable);
    }
}

}  // namespace
