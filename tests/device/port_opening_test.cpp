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
    serial::OpenSerialPort(text);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Serial Port: COM2:96,E,7,2\n");
    EXPECT_EQ(serial::SelectedPort, 1);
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

}  // namespace
