// SPDX-License-Identifier: GPL-3.0-or-later
// The TNC start-up and the stay-in-KISS prompt, against the fake serial
// device, which records what the program sends and takes the TNC's answer,
// with a clock that moves only when the program reads it.
#include "link/tnc_control.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/main_loop.h"
#include "control/settings.h"
#include "link/receive_driver.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_serial_port.h"
#include "platform/fake/fake_terminal.h"
#include "platform/idle.h"
#include "platform/runtime.h"
#include "platform/serial_port.h"
#include "platform/video.h"
#include "support/program_state.h"

namespace {

using Bytes = std::vector<int>;

struct Heard {
    uint32_t second;  // the program's clock when it sent the byte
    int byte;
};

// What the TNC has heard.
std::vector<Heard> HeardBytes;
std::vector<uint8_t> Reply;  // sent back once, at the first carriage return
bool Replied;
// Every second is read twice before the next, so a wait of d seconds
// spans d seconds; a byte is stamped with the second the program saw when it
// next looked at the clock, or last looked once it has stopped sending.
uint32_t ClockReads;
uint32_t LastShown;  // what the last read returned
std::vector<bool> InstalledAtRead;
std::string PromptRow;
int PromptCursor;  // page 0's cursor column when the prompt was read

constexpr uint32_t kEpoch = 1000000;

uint32_t Now() { return kEpoch + ClockReads / 2; }

// Takes what the program sent since the last look, stamped with `second`;
// the TNC answers the first carriage return, and its answer is in the ring
// before the program looks again.
void Listen(uint32_t second) {
    for (const uint8_t byte : fake_serial::TakeSent(0)) {
        HeardBytes.push_back({second, byte});
        if (byte == '\r' && !Replied && !Reply.empty()) {
            Replied = true;
            ASSERT_TRUE(fake_serial::Inject(0, Reply));
        }
    }
}

uint32_t FakeClock() {
    const uint32_t now = Now();
    ++ClockReads;
    LastShown = now;
    Listen(now);
    InstalledAtRead.push_back(serial::ReceiveRing[0].installed);
    if (PromptRow.empty()) {
        PromptCursor = platform::Video.pages[0].cursorColumn;
        for (const platform::Cell& cell : platform::Video.pages[0].cells[0])
            PromptRow.push_back(static_cast<char>(cell.character));
    }
    return now;
}

class TncControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProgramState();
        HeardBytes.clear();
        Reply.clear();
        Replied = false;
        ClockReads = 0;
        LastShown = kEpoch;
        InstalledAtRead.clear();
        PromptRow.clear();
        ASSERT_EQ(platform::SerialInitialise(0, 0xC3), "");
        serial::InstallReceiveDriver(0);
        fake_clock::Script(FakeClock);
    }
    void TearDown() override { ResetProgramState(); }

    // What the TNC heard once the program has stopped sending.
    static void ListenToTheEnd() { Listen(LastShown); }

    static Bytes HeardValues() {
        Bytes values;
        for (const Heard& heard : HeardBytes) values.push_back(heard.byte);
        return values;
    }

    // The second at which the byte at `index` was heard.
    static uint32_t SecondOf(size_t index) { return HeardBytes.at(index).second; }

    // The start-up as program control runs it, with the command line's settings.
    static void StartTnc() {
        const control::Settings& settings = TestProgram().settings;
        serial::StartTnc(TestProgram().live.opened.port,
                         {settings.transmitDelay, settings.breakDelay, settings.restartDelay, false, false},
                         platform::WaitSecondsFrom);
    }
};

const Bytes kKissOn = {0x4B, 0x49, 0x53, 0x53, 0x20, 0x4F, 0x4E, 0x0D};
const Bytes kRestart = {0x0D, 0x52, 0x45, 0x53, 0x54, 0x41, 0x52, 0x54, 0x0D};

Bytes Parameters(int txDelay) {
    return {0xC0, 0xC0, 0x05,    0x01, 0xC0, 0xC0, 0x02, 0xFF, 0xC0,
            0xC0, 0x01, txDelay, 0xC0, 0xC0, 0x03, 0x00, 0xC0};
}

Bytes StartUpBytes(int txDelay) {
    Bytes all = {0x03};
    all.insert(all.end(), kKissOn.begin(), kKissOn.end());
    all.insert(all.end(), kRestart.begin(), kRestart.end());
    const Bytes parameters = Parameters(txDelay);
    all.insert(all.end(), parameters.begin(), parameters.end());
    return all;
}

constexpr size_t kKissOnAt = 1;
constexpr size_t kRestartAt = 9;
constexpr size_t kParametersAt = 18;

TEST_F(TncControlTest, StartUpSendsTheCommandsAndParametersWithTheirWaits) {
    ::testing::internal::CaptureStdout();
    StartTnc();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n\nbreak delay\nrestart delay\n");
    ListenToTheEnd();
    ASSERT_EQ(HeardValues(), StartUpBytes(0x1E));
    // Defaults: break delay 1, restart delay 6, counted from the start of
    // the second break wait, so five seconds after the restart command.
    EXPECT_EQ(SecondOf(kKissOnAt) - SecondOf(0), 1u);
    EXPECT_EQ(SecondOf(kRestartAt) - SecondOf(kKissOnAt), 1u);
    EXPECT_EQ(SecondOf(kParametersAt) - SecondOf(kRestartAt), 5u);
    // Each group goes out in one piece.
    for (size_t i = kKissOnAt; i < kRestartAt; ++i) EXPECT_EQ(SecondOf(i), SecondOf(kKissOnAt));
    for (size_t i = kParametersAt; i < HeardBytes.size(); ++i)
        EXPECT_EQ(SecondOf(i), SecondOf(kParametersAt));
}

TEST_F(TncControlTest, TransmitDelayGoesOutInItsLowEightBits) {
    for (const auto& [delay, sent] : {std::pair{1, 0x01}, {30, 0x1E}, {99, 0x63}, {0x1C5, 0xC5}}) {
        SCOPED_TRACE(delay);
        HeardBytes.clear();
        TestProgram().settings.transmitDelay = static_cast<int16_t>(delay);
        ::testing::internal::CaptureStdout();
        StartTnc();
        ::testing::internal::GetCapturedStdout();
        ListenToTheEnd();
        EXPECT_EQ(HeardValues(), StartUpBytes(sent));
    }
}

TEST_F(TncControlTest, RestartDelayNotLongerThanTheBreakDelayWaitsNoMore) {
    TestProgram().settings.breakDelay = 5;
    TestProgram().settings.restartDelay = 3;
    ::testing::internal::CaptureStdout();
    StartTnc();
    ::testing::internal::GetCapturedStdout();
    ListenToTheEnd();
    ASSERT_EQ(HeardValues(), StartUpBytes(0x1E));
    EXPECT_EQ(SecondOf(kKissOnAt) - SecondOf(0), 5u);
    EXPECT_EQ(SecondOf(kRestartAt) - SecondOf(kKissOnAt), 5u);
    EXPECT_EQ(SecondOf(kParametersAt), SecondOf(kRestartAt));
}

TEST_F(TncControlTest, RepliesAreDrainedAndLaterBytesKept) {
    const std::string answer = "KISS ON\r\ncmd:";
    Reply.assign(answer.begin(), answer.end());
    ::testing::internal::CaptureStdout();
    StartTnc();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(Replied);
    EXPECT_EQ(serial::ReceiveDataWaiting(0), 0);

    const std::vector<uint8_t> frame = {0xC0, 0x00, 0x82, 0xA0, 0xC0};
    ASSERT_TRUE(fake_serial::Inject(0, frame));
    Bytes kept;
    for (int byte; kept.size() < frame.size() && (byte = serial::TakeReceivedByte(0)) >= 0;) {
        kept.push_back(byte);
    }
    EXPECT_EQ(kept, Bytes(frame.begin(), frame.end()));
}

const Bytes kLeaveKiss = {0xC0, 0xC0, 0x05, 0x00, 0xC0, 0x0D, 0x0D, 0xC0, 0xC0, 0xC0, 0xFF, 0xC0};

TEST_F(TncControlTest, QuitPromptLeavesKissUnlessTold) {
    const std::string prompt = "Do you wish to stay in kiss mode (Y/N) ?: ";
    for (const auto& [key, sent] : {std::pair{"y", Bytes{}},
                                    {"Y", Bytes{}},
                                    {"n", kLeaveKiss},
                                    {"N", kLeaveKiss},
                                    {"\r", kLeaveKiss},
                                    {"q", kLeaveKiss}}) {
        SCOPED_TRACE(std::string("key ") + key);
        // Each round needs the port installed again, as at start-up.
        if (!serial::ReceiveRing[0].installed) {
            ASSERT_EQ(platform::SerialInitialise(0, 0xC3), "");
            serial::InstallReceiveDriver(0);
        }
        HeardBytes.clear();
        InstalledAtRead.clear();
        PromptRow.clear();
        ClockReads = 0;
        LastShown = kEpoch;
        fake_terminal::QueueKeys(key);

        control::StayInKissPrompt(TestProgram().capture, {TestProgram().live.opened.port, 3, false});

        EXPECT_EQ(fake_terminal::KeysLeft(), 0u);
        // The prompt stood alone on the cleared window, the key not echoed.
        EXPECT_EQ(PromptRow.substr(0, prompt.size()), prompt);
        EXPECT_EQ(PromptCursor, static_cast<int>(prompt.size()));
        EXPECT_EQ(PromptRow.find_first_not_of(' ', prompt.size()), std::string::npos);
        // The end delay passed with the port still open, then it was released.
        EXPECT_EQ(LastShown - kEpoch, 3u);
        ASSERT_FALSE(InstalledAtRead.empty());
        EXPECT_TRUE(InstalledAtRead.back());
        EXPECT_FALSE(serial::ReceiveRing[0].installed);
        EXPECT_EQ(HeardValues(), sent);
    }
}

// A TNC that is in KISS mode from power-on is told nothing and waited for
// not at all; /T alone sends its one parameter frame. What it has sent is
// frames, and stays for the frame assembly.
TEST_F(TncControlTest, KissOnlyStartSendsOnlyWhatWasAskedForAndWaitsNot) {
    const struct {
        bool transmitDelayAsked;
        std::string report;
        Bytes sent;
    } cases[] = {
        {false, "\n\nTNC in KISS mode: nothing sent\n", {}},
        {true, "\n\nTNC in KISS mode: TXDELAY sent\n", {0xC0, 0x01, 0x63, 0xC0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        HeardBytes.clear();
        ClockReads = 0;
        ASSERT_TRUE(serial::ReceiveHandler(0, 0xC0, 0));
        ::testing::internal::CaptureStdout();
        serial::StartTnc(TestProgram().live.opened.port, {99, 5, 60, true, c.transmitDelayAsked},
                         platform::WaitSecondsFrom);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.report);
        ListenToTheEnd();
        EXPECT_EQ(HeardValues(), c.sent);
        EXPECT_EQ(ClockReads, 0u) << "a KISS-only start waits for nothing";
        EXPECT_EQ(serial::TakeReceivedByte(0), 0xC0) << "a frame the TNC sent was drained";
    }
}

TEST_F(TncControlTest, KissOnlyQuitAsksNothingSendsNothingAndReleasesThePort) {
    fake_terminal::QueueKeys("n");
    control::StayInKissPrompt(TestProgram().capture, {TestProgram().live.opened.port, 5, true});
    ListenToTheEnd();
    EXPECT_EQ(HeardValues(), Bytes{});
    EXPECT_EQ(fake_terminal::KeysLeft(), 1u) << "no key was asked for";
    EXPECT_EQ(ClockReads, 0u) << "no end delay";
    EXPECT_FALSE(serial::ReceiveRing[0].installed);
    EXPECT_FALSE(fake_serial::IsOpen(0));
}

// Each round of a wait is a service point, right before its clock read,
// and a wait that has nothing left to wait serves once all the same, so
// what was printed before it is on screen.
TEST_F(TncControlTest, EveryRoundOfAWaitIsAServicePoint) {
    for (const int seconds : {0, 1, 3}) {
        SCOPED_TRACE(seconds);
        ResetProgramState();
        ClockReads = 0;
        fake_clock::Script(FakeClock);
        platform::WaitSecondsFrom(kEpoch, seconds);
        EXPECT_EQ(LastShown - kEpoch, static_cast<uint32_t>(seconds));
        EXPECT_EQ(fake_terminal::Presents(), static_cast<int>(ClockReads));
        EXPECT_GE(ClockReads, 1u);
    }
}

// A termination signal that comes during a wait ends the program at the
// wait's next round, whatever is left of the delay.
void TerminateDuringAWait() {
    platform::InstallTerminationHandlers();
    fake_clock::Script([] {
        static uint32_t reads = 0;
        if (++reads == 3) std::raise(SIGTERM);
        return kEpoch + reads / 2;
    });
    platform::WaitSecondsFrom(kEpoch, 60);
    std::fprintf(stderr, "the wait ran out\n");
    std::_Exit(0);
}

TEST_F(TncControlTest, TerminationEndsAWaitAtItsNextRound) {
    EXPECT_EXIT(TerminateDuringAWait(), ::testing::ExitedWithCode(128 + SIGTERM), "^$");
}

}  // namespace
