// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the port of the command line on a real line: the line settings
// of the port specification reach the device.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "support/program_state.h"

namespace {

class PortOpeningTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { ResetProgramState(); }
};

TEST_F(PortOpeningTest, OpeningThePortPrintsTheLineAndProgramsTheLine) {
    int tnc = -1;
    int line = -1;
    char linePath[64];
    ASSERT_EQ(openpty(&tnc, &line, linePath, nullptr, nullptr), 0);
    setenv("QUORVEN_COM2", linePath, 1);
    char text[] = "com2:9600,e,7,2";
    ::testing::internal::CaptureStdout();
    serial::OpenedPort opened;
    serial::OpenSerialPort(text, "", &opened);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Serial Port: COM2:96,E,7,2\n");
    EXPECT_EQ(opened.port, 1);
    EXPECT_TRUE(serial::ReceiveRing[1].installed);

    termios settings{};
    ASSERT_EQ(tcgetattr(line, &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
    // A Linux pseudo-terminal keeps the speed and stop bits it is given but
    // forces 8 bits without parity, so those two cannot be seen here.
    EXPECT_NE(settings.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(settings.c_iflag & (INPCK | PARMRK | IGNPAR | IGNBRK | BRKINT),
              static_cast<tcflag_t>(INPCK | PARMRK));

    serial::RemoveReceiveDriver(1);
    unsetenv("QUORVEN_COM2");
    close(line);
    close(tnc);
}

// The speeds above the BIOS's 9600 reach the line as they are named, and
// the two-digit rule still sets the old ones.
TEST_F(PortOpeningTest, LineSpeedsReachTheLine) {
    const struct {
        const char* spec;
        speed_t speed;
    } cases[] = {
        {"COM1:4800,N,8,1", B4800},
        {"COM1:48,N,8,1", B4800},
        {"COM1:57600,N,8,1", B57600},
        {"COM1:115200,N,8,1", B115200},
        {"COM1:230400,N,8,1", B230400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        int tnc = -1;
        int line = -1;
        char linePath[64];
        ASSERT_EQ(openpty(&tnc, &line, linePath, nullptr, nullptr), 0);
        setenv("QUORVEN_COM1", linePath, 1);
        std::string text = c.spec;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(serial::OpenSerialPort(text.data()), "");
        ::testing::internal::GetCapturedStdout();
        termios settings{};
        ASSERT_EQ(tcgetattr(line, &settings), 0);
        EXPECT_EQ(cfgetospeed(&settings), c.speed);
        EXPECT_EQ(cfgetispeed(&settings), c.speed);
        serial::RemoveReceiveDriver(0);
        unsetenv("QUORVEN_COM1");
        close(line);
        close(tnc);
    }
}

}  // namespace
