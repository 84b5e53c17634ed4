// SPDX-License-Identifier: GPL-3.0-or-later
// The port specification: every accepted form and every failure in the order
// of the fields, the initialisation byte, the port line; the fatal report.
#include "link/port_spec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "link/receive_driver.h"
#include "platform/fake/fake_serial_port.h"
#include "platform/runtime.h"
#include "support/program_state.h"

namespace {

struct Accepted {
    const char* spec;
    const char* upperCased;
    int port;
    uint16_t lineSettings;
    const char* portLine;
};

struct Refused {
    const char* spec;
    const char* message;
};

class PortSpecTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { ResetProgramState(); }
};

TEST_F(PortSpecTest, AcceptedTexts) {
    const Accepted cases[] = {
        {"COM1:4800,N,8,1", "COM1:4800,N,8,1", 0, 0xC3, "Serial Port: COM1:48,N,8,1\n"},
        {"com2:9600,e,7,2", "COM2:9600,E,7,2", 1, 0xFE, "Serial Port: COM2:96,E,7,2\n"},
        {"COM1:1200,O,7,2", "COM1:1200,O,7,2", 0, 0x8E, "Serial Port: COM1:12,O,7,2\n"},
        {"COM1:48,N,8,1", "COM1:48,N,8,1", 0, 0xC3, "Serial Port: COM1:48,N,8,1\n"},
        {"COM1:4899,N,8,1", "COM1:4899,N,8,1", 0, 0xC3, "Serial Port: COM1:48,N,8,1\n"},
        {"COM1:110,N,8,1", "COM1:110,N,8,1", 0, 0x03, "Serial Port: COM1:11,N,8,1\n"},
        {"COM1:150,N,8,1", "COM1:150,N,8,1", 0, 0x23, "Serial Port: COM1:15,N,8,1\n"},
        {"COM1:300,N,8,1", "COM1:300,N,8,1", 0, 0x43, "Serial Port: COM1:30,N,8,1\n"},
        {"COM1:600,N,8,1", "COM1:600,N,8,1", 0, 0x63, "Serial Port: COM1:60,N,8,1\n"},
        {"COM1:2400,N,8,1", "COM1:2400,N,8,1", 0, 0xA3, "Serial Port: COM1:24,N,8,1\n"},
        {"X2:2400,N,8,1", "X2:2400,N,8,1", 1, 0xA3, "Serial Port: COM2:24,N,8,1\n"},
        {"COM1:4800,NONE,8,1", "COM1:4800,NONE,8,1", 0, 0xC3, "Serial Port: COM1:48,N,8,1\n"},
        {"COM1:4800,EVEN,8,1", "COM1:4800,EVEN,8,1", 0, 0xDB, "Serial Port: COM1:48,E,8,1\n"},
        {"COM1:4800,odd,8,1", "COM1:4800,ODD,8,1", 0, 0xCB, "Serial Port: COM1:48,O,8,1\n"},
        {"COM1:4800,N,8,1XYZ", "COM1:4800,N,8,1XYZ", 0, 0xC3, "Serial Port: COM1:48,N,8,1\n"},
        {"COM1:4800,N,8bits,2stop", "COM1:4800,N,8BITS,2STOP", 0, 0xC7, "Serial Port: COM1:48,N,8,2\n"},
        // Today's TNC speeds, which the BIOS had no code for, by their whole
        // number; the port line names them in full.
        {"COM1:19200,N,8,1", "COM1:19200,N,8,1", 0, 0x103, "Serial Port: COM1:19200,N,8,1\n"},
        {"COM1:38400,N,8,1", "COM1:38400,N,8,1", 0, 0x203, "Serial Port: COM1:38400,N,8,1\n"},
        {"COM1:57600,N,8,1", "COM1:57600,N,8,1", 0, 0x303, "Serial Port: COM1:57600,N,8,1\n"},
        {"com2:115200,e,7,2", "COM2:115200,E,7,2", 1, 0x41E, "Serial Port: COM2:115200,E,7,2\n"},
        {"COM1:230400,N,8,1", "COM1:230400,N,8,1", 0, 0x503, "Serial Port: COM1:230400,N,8,1\n"},
        {"COM1:19200baud,N,8,1", "COM1:19200BAUD,N,8,1", 0, 0x103, "Serial Port: COM1:19200,N,8,1\n"},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.spec);
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.spec);
        const serial::PortParse parse = serial::ParsePortSpec(text);
        ASSERT_EQ(parse.failure, nullptr) << parse.failure;
        EXPECT_STREQ(text, c.upperCased);
        EXPECT_EQ(parse.port, c.port);
        EXPECT_EQ(parse.lineSettings, c.lineSettings);
        EXPECT_STREQ(parse.portLine, c.portLine);
    }
}

TEST_F(PortSpecTest, RefusedTextsReportTheFirstBadField) {
    const Refused cases[] = {
        {"COM1", "No colon after COMn"},
        {"", "No colon after COMn"},
        {":4800,N,8,1", "Port number out of range"},
        {"COM9:4800,N,8,1", "Port number out of range"},
        {"COM0:4800,N,8,1", "Port number out of range"},
        // The BIOS knew COM3 to COM8, but no device serves them here.
        {"COM3:4800,N,8,1", "Port number out of range"},
        {"COM8:4800,N,8,1", "Port number out of range"},
        {"COM1:", "Parameters missing"},
        {"COM1:4,N,8,1", "Baud rate not correct"},
        {"COM1:1920,N,8,1", "Baud rate not correct"},
        // More than four digits and none of the rates: not read by its
        // first two digits ("11" is 110 baud, "48" 4800), but refused.
        {"COM1:11520,N,8,1", "Baud rate not correct"},
        {"COM1:48000,N,8,1", "Baud rate not correct"},
        {"COM1:1152000,N,8,1", "Baud rate not correct"},
        {"COM1:019200,N,8,1", "Baud rate not correct"},
        {"COM1:4800", "Missing parameter"},
        {"COM1:4800,", "Missing parameter"},
        {"COM1:4800,N", "Missing parameter"},
        {"COM1:4800,N,", "Missing parameter"},
        {"COM1:4800,N,8", "Missing parameter"},
        {"COM1:4800,N,8,", "Missing parameter"},
        {"COM1:4800,S,8,1", "Parity not N, E, or O"},
        {"COM1:4800,N,6,1", "Word length is not 7 or 8"},
        {"COM1:4800,N,?,1", "Word length is not 7 or 8"},
        {"COM1:4800,N,8,3", "Number of stop bits not 1 or 2"},
        {"COM1:4800,X,5,9", "Parity not N, E, or O"},
        {"COM1:4800,N,5,9", "Word length is not 7 or 8"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.spec);
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.spec);
        const serial::PortParse parse = serial::ParsePortSpec(text);
        ASSERT_NE(parse.failure, nullptr);
        EXPECT_STREQ(parse.failure, c.message);
    }
}

// The parse makes no system call, so the report must not carry the text of
// some earlier, unrelated failure.
TEST_F(PortSpecTest, BadSpecificationIsReportedAsASystemErrorOfNoError) {
    char text[] = "COM1:11520,N,8,1";
    errno = ENOENT;
    EXPECT_EQ(serial::OpenSerialPort(text), "Baud rate not correct: Error 0");
    EXPECT_FALSE(serial::ReceiveRing[0].installed);
}

TEST_F(PortSpecTest, OpeningThePortPrintsTheLineAndProgramsTheLine) {
    char text[] = "com2:9600,e,7,2";
    ::testing::internal::CaptureStdout();
    serial::OpenedPort opened;
    EXPECT_EQ(serial::OpenSerialPort(text, "", &opened), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Serial Port: COM2:96,E,7,2\n");
    EXPECT_EQ(opened.port, 1);
    EXPECT_EQ(opened.lineSettings, 0xFE);
    EXPECT_TRUE(serial::ReceiveRing[1].installed);
    // The device of COM2 got the line's initialisation byte and its reader
    // runs; what the byte makes of a real line is the device tests' concern.
    EXPECT_EQ(fake_serial::LineSettingsOf(1), 0xFE);
    EXPECT_TRUE(fake_serial::ReaderRunning(1));
    EXPECT_FALSE(fake_serial::IsOpen(0));
    serial::RemoveReceiveDriver(1);
}

// A device named on the command line wins over the environment's, in any
// form the environment takes, kiss: included.
TEST_F(PortSpecTest, DeviceNamedOnTheCommandLineWinsOverTheEnvironment) {
    setenv("QUORVEN_COM1", "/dev/from-the-environment", 1);
    fake_serial::FailInitialise(0, "No such file or directory");
    char text[] = "COM1:4800,N,8,1";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(serial::OpenSerialPort(text, "/dev/ttyUSB7"),
              "Cannot open COM1 device /dev/ttyUSB7: No such file or directory");
    ::testing::internal::GetCapturedStdout();

    fake_serial::Reset();
    char again[] = "COM1:4800,N,8,1";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(serial::OpenSerialPort(again, "kiss:tcp:127.0.0.1:8001"), "");
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(platform::SerialDeviceKissOnly(0));
    EXPECT_EQ(platform::SerialDeviceName(0), "tcp:127.0.0.1:8001");
    serial::RemoveReceiveDriver(0);

    // Without the option the environment names it again.
    ResetProgramState();
    EXPECT_EQ(platform::SerialDeviceName(0), "/dev/from-the-environment");
    EXPECT_FALSE(platform::SerialDeviceKissOnly(0));
    unsetenv("QUORVEN_COM1");
}

// The device's report comes out on standard error with its line end, and
// the program ends as fatal.
TEST_F(PortSpecTest, DeviceThatCannotBeOpenedIsReportedByName) {
    unsetenv("QUORVEN_COM1");
    fake_serial::FailInitialise(0, "No such file or directory");
    char text[] = "COM1:4800,N,8,1";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(serial::OpenSerialPort(text), "Cannot open COM1 device /dev/ttyS0: No such file or directory");
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(serial::ReceiveRing[0].installed);
}

// Hooks run last registered first, so this one sees what the port's own
// release left behind.
void ReportWhetherReleased() {
    std::fprintf(stderr, serial::ReceiveRing[0].installed ? "still installed\n" : "released\n");
}

TEST_F(PortSpecTest, EveryWayOutReleasesThePort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::AddExitHook(ReportWhetherReleased);
            char text[] = "COM1:4800,N,8,1";
            serial::OpenSerialPort(text);
            platform::ExitProgram(platform::kExitFatal);
        },
        ::testing::ExitedWithCode(2), "^released\n$");
}

}  // namespace
