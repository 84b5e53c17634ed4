// SPDX-License-Identifier: GPL-3.0-or-later
// The fake platform the unit tests stand on: the clock that the test sets or
// scripts, the in-memory serial device, the counted presents and the noted
// programs. What the other tests conclude rests on these behaving as the
// real devices do where it matters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "link/receive_driver.h"
#include "platform/clock.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_program.h"
#include "platform/fake/fake_serial_port.h"
#include "platform/fake/fake_terminal.h"
#include "platform/runtime.h"
#include "platform/serial_port.h"
#include "platform/terminal.h"
#include "support/program_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

class FakePlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        unsetenv("QUORVEN_COM1");
        unsetenv("QUORVEN_COM2");
    }
    void TearDown() override {
        ResetProgramState();
        unsetenv("QUORVEN_COM1");
        unsetenv("QUORVEN_COM2");
    }
};

TEST_F(FakePlatformTest, ClockStandsWhereItIsSetAndCountsItsReads) {
    EXPECT_EQ(platform::CalendarSeconds(), fake_clock::kStart);
    fake_clock::Set(86400);
    EXPECT_EQ(platform::CalendarSeconds(), 86400u);
    EXPECT_EQ(platform::CalendarSeconds(), 86400u);
    fake_clock::Advance(5);
    EXPECT_EQ(platform::CalendarSeconds(), 86405u);
    EXPECT_EQ(fake_clock::Reads(), 4u);
    fake_clock::Reset();
    EXPECT_EQ(fake_clock::Reads(), 0u);
    EXPECT_EQ(platform::CalendarSeconds(), fake_clock::kStart);
}

TEST_F(FakePlatformTest, ScriptAnswersEveryReadUntilTheClockIsSet) {
    uint32_t next = 100;
    fake_clock::Script([&next] { return next++; });
    EXPECT_EQ(platform::CalendarSeconds(), 100u);
    EXPECT_EQ(platform::CalendarSeconds(), 101u);
    fake_clock::Set(7);
    EXPECT_EQ(platform::CalendarSeconds(), 7u);
    EXPECT_EQ(next, 102u);
}

// Reading the clock only reads it; the service point presents.
TEST_F(FakePlatformTest, ClockReadPresentsNothingAndTheServicePointPresentsOnce) {
    platform::CalendarSeconds();
    EXPECT_EQ(fake_terminal::Presents(), 0);
    platform::ServiceWait();
    EXPECT_EQ(fake_terminal::Presents(), 1);
}

TEST_F(FakePlatformTest, SerialRecordsWhatIsSentWhileThePortIsOpen) {
    platform::SerialSendByte(0, 0x11);  // never opened: goes nowhere
    ASSERT_EQ(platform::SerialInitialise(0, 0xC3), "");
    EXPECT_TRUE(fake_serial::IsOpen(0));
    EXPECT_EQ(fake_serial::LineSettingsOf(0), 0xC3);
    platform::SerialSendByte(0, 0xC0);
    platform::SerialSendByte(0, 0x00);
    platform::SerialSendByte(1, 0x22);  // COM2 is not open
    EXPECT_EQ(fake_serial::Sent(0), (Bytes{0xC0, 0x00}));
    EXPECT_EQ(fake_serial::TakeSent(0), (Bytes{0xC0, 0x00}));
    EXPECT_TRUE(fake_serial::Sent(0).empty());
    EXPECT_TRUE(fake_serial::Sent(1).empty());
    platform::SerialStop(0);
    EXPECT_FALSE(fake_serial::IsOpen(0));
    platform::SerialSendByte(0, 0x33);
    EXPECT_TRUE(fake_serial::Sent(0).empty());
}

// Injected bytes reach the ring as the reader thread hands them over, the
// line status deciding whether a byte is kept.
TEST_F(FakePlatformTest, SerialInjectsIntoTheRunningReaderWithTheLineStatus) {
    EXPECT_FALSE(fake_serial::Inject(0, 0x41)) << "no reader runs on a port never opened";
    ASSERT_EQ(platform::SerialInitialise(0, 0xC3), "");
    serial::InstallReceiveDriver(0);
    EXPECT_TRUE(fake_serial::ReaderRunning(0));
    EXPECT_TRUE(fake_serial::Inject(0, Bytes{0xC0, 0x42}));
    EXPECT_TRUE(fake_serial::Inject(0, 0x43, platform::kLineParityError | platform::kLineFramingError));
    EXPECT_TRUE(fake_serial::Inject(0, 0x44, platform::kLineBreak));
    EXPECT_TRUE(fake_serial::Inject(0, 0x45));
    EXPECT_EQ(serial::TakeReceivedByte(0), 0xC0);
    EXPECT_EQ(serial::TakeReceivedByte(0), 0x42);
    EXPECT_EQ(serial::TakeReceivedByte(0), 0x45);
    EXPECT_EQ(serial::TakeReceivedByte(0), -1);
    serial::RemoveReceiveDriver(0);
    EXPECT_FALSE(fake_serial::ReaderRunning(0));
    EXPECT_FALSE(fake_serial::Inject(0, 0x46)) << "the stopped reader takes nothing";
}

TEST_F(FakePlatformTest, SerialInjectsFromAnotherThread) {
    ASSERT_EQ(platform::SerialInitialise(0, 0xC3), "");
    serial::InstallReceiveDriver(0);
    std::thread reader([] {
        for (int i = 0; i < 1000; ++i) fake_serial::Inject(0, static_cast<uint8_t>(i));
    });
    reader.join();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(serial::TakeReceivedByte(0), i & 0xFF);
    EXPECT_EQ(serial::TakeReceivedByte(0), -1);
}

TEST_F(FakePlatformTest, SerialInitialiseFailsWithTheReasonUnderTheDeviceName) {
    fake_serial::FailInitialise(0, "No such file or directory");
    EXPECT_EQ(platform::SerialInitialise(0, 0xC3), "Cannot open COM1 device /dev/ttyS0: No such file or directory");
    EXPECT_FALSE(fake_serial::IsOpen(0));
    setenv("QUORVEN_COM1", "tcp:127.0.0.1:8001", 1);
    EXPECT_EQ(platform::SerialInitialise(0, 0xC3),
              "Cannot open COM1 device tcp:127.0.0.1:8001: No such file or directory");
    EXPECT_EQ(fake_serial::Initialisations(0), 2);
    // COM2 is a port of its own.
    EXPECT_EQ(platform::SerialInitialise(1, 0xFE), "");
    EXPECT_EQ(fake_serial::LineSettingsOf(1), 0xFE);
    fake_serial::FailInitialise(0, "");
    EXPECT_EQ(platform::SerialInitialise(0, 0xC3), "");
    EXPECT_TRUE(fake_serial::IsOpen(0));
}

TEST_F(FakePlatformTest, ProgramIsNotedNotStarted) {
    EXPECT_TRUE(fake_program::LastArguments().empty());
    fake_program::SetStatus(4);
    const char* const arguments[] = {"/bin/false", "-x", nullptr};
    const char* const environment[] = {"HOME=/home/op", nullptr};
    EXPECT_EQ(platform::RunProgramOnTerminal(arguments, environment), 4);
    EXPECT_EQ(fake_program::LastArguments(), (std::vector<std::string>{"/bin/false", "-x"}));
    EXPECT_EQ(fake_program::LastEnvironment(), (std::vector<std::string>{"HOME=/home/op"}));
    EXPECT_EQ(fake_program::Runs(), 1);
}

}  // namespace
