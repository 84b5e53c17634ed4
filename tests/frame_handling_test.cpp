// SPDX-License-Identifier: GPL-3.0-or-later
#include "chain/capture_tap.h"
#include "control/frame_handling.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chain/frame_chain.h"
#include "control/main_loop.h"
#include "control/settings.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "decode/time_compare.h"
#include "platform/runtime.h"
#include "link/frame_assembly.h"
#include "platform/conio.h"
#include "platform/fake/fake_terminal.h"
#include "platform/video.h"
#include "support/capture_fixture.h"
#include "support/page_text.h"
#include "support/program_state.h"

namespace {


decode::ReceivedFrame Frame;
chain::FrameOutcome Outcome;

void SetFrameText(const char* text) { std::snprintf(Frame.text, sizeof Frame.text, "%s", text); }

chain::Display Dispatch(chain::FrameMode mode) { return chain::DispatchFrame(Frame, TestProgram().context, mode, Outcome); }

class FrameHandling : public testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        decode::ClearReceivedFrame(Frame);
        Frame.count = 20;
    }
};

TEST_F(FrameHandling, DispatchOrderDiffersBetweenLiveAndDecode) {
    struct Case {
        const char* text;
        chain::Display live;
        chain::Display decode;
    };
    const Case cases[] = {
        {"PACSAT-1>STATUS-0  UI: PID=F0 \nuptime is 1 Time is x\n", chain::Display::Status,
         chain::Display::Uptime},
        {"PACSAT-1>TLM-1  UI: PID=F0 \nuptime\n", chain::Display::Telemetry, chain::Display::Telemetry},
        {"PACSAT-1>LSTAT-0  UI: PID=F0 \nuptime\n", chain::Display::Lstat, chain::Display::Uptime},
        {"PACSAT-C>BBSTAT-0  UI: PID=F0 \nOpen\n", chain::Display::Bbstat, chain::Display::Bbstat},
        {"PACSAT-B>PBLIST-0  UI: PID=F0 \nEmpty\n", chain::Display::Pblist, chain::Display::Pblist},
        {"PACSAT-2>STATUS-0  UI: PID=F0 \n", chain::Display::None, chain::Display::None},
        {"W1AW-0>CQ-0 SABM\n", chain::Display::None, chain::Display::None},
    };
    for (const Case& c : cases) {
        SetFrameText(c.text);
        EXPECT_EQ(Dispatch(chain::FrameMode::Live), c.live) << c.text;
        SetFrameText(c.text);
        EXPECT_EQ(Dispatch(chain::FrameMode::Decode), c.decode) << c.text;
    }
}

TEST_F(FrameHandling, LiveUptimeShowsTheTextFromTheWordUptime) {
    SetFrameText("PACSAT-1>BCAST-0  UI: PID=F0 \nuptime is 2/03:04:05 Time is Sat Sep 25 09:05:07 1993\n");
    EXPECT_EQ(Dispatch(chain::FrameMode::Live), chain::Display::Uptime);
    EXPECT_EQ(page_text::Cells(1, 1, 1, 58), std::string("uptime is 2/03:04:05 Time is Sat Sep 25 09:05:07 1993") +
                                        "     ");
    ASSERT_NE(Frame.infoPointer, nullptr);
    EXPECT_EQ(std::strncmp(Frame.infoPointer, "Time is", 7), 0);
}

TEST_F(FrameHandling, LiveWodMarkerShortensTheTextAndCounts) {
    for (int i = 1; i <= 3; ++i) {
        SetFrameText("PACSAT-1>WOD-0  UI: PID=F0 \nxxxx\n");
        chain::MarkWodFrame(Frame, TestProgram().context, chain::FrameMode::Live);
    }
    EXPECT_STREQ(Frame.text, "PACSATWOD Rx: 3");
    EXPECT_EQ(TestProgram().context.WodCount, 3);
    EXPECT_EQ(page_text::Cells(1, 25, 45, 54), "WOD Rx: 3 ");
    EXPECT_EQ(platform::Video.pages[1].cells[24][44].attribute, 0x07);
}

TEST_F(FrameHandling, DecodeWodMarkerIsBrownAndKeepsTheText) {
    SetFrameText("PACSAT-1>WOD-0  UI: PID=F0 \nxxxx\n");
    chain::MarkWodFrame(Frame, TestProgram().context, chain::FrameMode::Decode);
    EXPECT_STREQ(Frame.text, "PACSAT-1>WOD-0  UI: PID=F0 \nxxxx\n");
    EXPECT_EQ(page_text::Cells(1, 25, 45, 48), "WOD ");
    EXPECT_EQ(platform::Video.pages[1].cells[24][44].attribute, 0x06);
}

TEST_F(FrameHandling, WodMarkerFollowsTheStatusRowOfALayout) {
    TestProgram().context.LayoutLoaded = 1;
    SetFrameText("PACSAT-1>WOD-0 \n");
    chain::MarkWodFrame(Frame, TestProgram().context, chain::FrameMode::Decode);
    EXPECT_EQ(page_text::Cells(1, 25, 45, 47), "   ") << "a layout without a status row shows no marker";
    EXPECT_EQ(TestProgram().context.WodCount, 1);
    TestProgram().context.SpecialLineTable[decode::kStatusBytesLine] = {12, 1, 1};
    chain::MarkWodFrame(Frame, TestProgram().context, chain::FrameMode::Decode);
    EXPECT_EQ(page_text::Cells(1, 12, 45, 47), "WOD");
}

TEST_F(FrameHandling, PrintExpandsLineEndsAndStaysInsideTheText) {
    platform::Window(1, 1, 80, 24);
    platform::GotoXY(1, 24);
    SetFrameText("A-0>B-0  UI: PID=F0 \nline one\rline two\a%d");
    chain::PrintFrameText(Frame);
    EXPECT_EQ(page_text::Cells(0, 21, 1, 20), "A-0>B-0  UI: PID=F0 ");
    EXPECT_EQ(page_text::Cells(0, 22, 1, 9), "line one ");
    EXPECT_EQ(page_text::Cells(0, 23, 1, 9), "line two ");
    EXPECT_EQ(page_text::Cells(0, 24, 1, 3), "%d ");
    EXPECT_EQ(platform::WhereX(), 3);

    // A text of nothing but line ends doubles in length; what does not fit is cut.
    std::memset(Frame.text, '\r', sizeof Frame.text - 1);
    Frame.text[sizeof Frame.text - 1] = '\0';
    chain::PrintFrameText(Frame);
    EXPECT_EQ(std::strlen(Frame.text), sizeof Frame.text - 1);
}

}  // namespace

namespace {

// An equation file of one channel, enough for the satellite to be loaded.
void WriteEquationFile(const char* satellite) {
    capture_fixture::WriteFileBytes(
        satellite, std::vector<uint8_t>{'0', '0', ' ', ' ', ' ', ' ', 'V', 'b', 'a', 't', '\r', '\n'});
}

const char* const kPassDescription = R"(
frame PACSAT-1>STATUS; info 00*30
frame PACSAT-1>WOD; info "wod"
frame PACSAT-1>STATUS; info 00*30
frame PACSAT-1>TLM-1; info 00 00 00 00 00 7B
)";

class DecodeMode : public testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        platform::Window(1, 1, 80, 24);
        WriteEquationFile("PACSAT");
        capture_fixture::WriteFileBytes("pass.kiss", capture_fixture::CaptureBytes(kPassDescription));
    }
    void TearDown() override { ResetProgramState(); }
    capture_fixture::ScratchDirectory scratch_;
};

TEST_F(DecodeMode, StatusPausesGoOnWithSpaceAndLeaveWithQ) {
    std::vector<std::string> seen;
    fake_terminal::QueueKeys("pass.kiss\r q");
    fake_terminal::OnKeyRead([&](int key) {
        if (key == ' ' || key == 'q') {
            seen.push_back(std::to_string(platform::Video.shownPage) + "|" + page_text::Cells(1, 25, 45, 80));
        }
    });
    control::DecodeFile(TestProgram());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "1|          Q=Quit,space to continue  ");
    EXPECT_EQ(seen[1], "1|WOD       Q=Quit,space to continue  ") << "the WOD frame came between the pauses";
    EXPECT_EQ(fake_terminal::KeysLeft(), 0u);
    // Q leaves at once: the page is cleared, the console shown, and the
    // satellite is kept while the input file is closed.
    EXPECT_EQ(platform::Video.shownPage, 0);
    EXPECT_TRUE(page_text::Blank(1, 1, 25));
    EXPECT_EQ(TestProgram().context.CurrentSatellite, 0);
    EXPECT_EQ(TestProgram().capture.file, nullptr);
    EXPECT_EQ(page_text::Row(0, 25), "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit");
}

// Any key but Q goes on at a pause and at the file's end, keys without a
// character among them, and one press is one step: the second pause is
// still there to be answered after a function key answered the first.
TEST_F(DecodeMode, AnyKeyGoesOnOnePressOneStep) {
    for (const int key : {platform::kFunctionKey, platform::kEscapeKey, 0x20AC, int{'x'}}) {
        SCOPED_TRACE(key);
        int pauses = 0;
        fake_terminal::ClearKeys();
        fake_terminal::QueueKeys("pass.kiss\r");
        fake_terminal::QueueKey(key);
        fake_terminal::QueueKey(key);
        fake_terminal::TypeKeyWhenWaiting(key);
        fake_terminal::OnKeyRead([&](int) {
            if (page_text::Cells(1, 25, 55, 78) == "Q=Quit,space to continue") ++pauses;
        });
        control::DecodeFile(TestProgram());
        EXPECT_EQ(pauses, 2);
        EXPECT_EQ(fake_terminal::KeysLeft(), 0u) << "the file's end did not take its key";
        EXPECT_EQ(TestProgram().context.CurrentSatellite, decode::kNoSatellite) << "the file's end was not reached";
    }
}

TEST_F(DecodeMode, ALineLongerThanItsRowIsRefused) {
    std::snprintf(TestProgram().fileName, sizeof TestProgram().fileName, "pass.kiss");
    std::string message;
    fake_terminal::QueueKeys(std::string(52, 'p') + "\r");
    fake_terminal::TypeKeyWhenWaiting(platform::kFunctionKey);
    fake_terminal::OnKeyRead([&](int key) {
        // The echo in the row's last cell took the cursor onto row 2, and
        // Enter's echo on to row 3.
        if (key == platform::kFunctionKey) message = page_text::Row(0, 4);
    });
    control::DecodeFile(TestProgram());
    EXPECT_EQ(message, "File name too long. Strike a key");
    EXPECT_STREQ(TestProgram().fileName, "pass.kiss") << "the refused line's word was kept";
    EXPECT_EQ(TestProgram().capture.file, nullptr);
    EXPECT_EQ(page_text::Row(0, 25), "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit");
}

TEST_F(DecodeMode, AnExistingUtf8NameIsFound) {
    capture_fixture::WriteFileBytes("\u00E9t\u00E9.kiss", capture_fixture::ReadFileBytes("pass.kiss"));
    fake_terminal::QueueKeys("\u00E9t\u00E9.kiss\r  ");
    fake_terminal::TypeWhenWaiting("x");
    control::DecodeFile(TestProgram());
    EXPECT_STREQ(TestProgram().fileName, "\u00E9t\u00E9.kiss");
    EXPECT_EQ(fake_terminal::KeysLeft(), 0u) << "the file was not decoded to its end";
}

TEST_F(DecodeMode, FileEndWaitsForAKeyAndForgetsTheSatellite) {
    std::string atEnd;
    fake_terminal::QueueKeys("pass.kiss\r  ");
    fake_terminal::TypeWhenWaiting("x");
    fake_terminal::OnKeyRead([&](int key) {
        if (key == 'x') atEnd = page_text::Cells(1, 1, 73, 80) + "|" + page_text::Cells(1, 25, 55, 80);
    });
    control::DecodeFile(TestProgram());
    EXPECT_EQ(atEnd, " PACSAT |File end, strike a key    ");
    EXPECT_EQ(TestProgram().context.CurrentSatellite, decode::kNoSatellite);
    EXPECT_EQ(TestProgram().capture.file, nullptr);
    EXPECT_EQ(platform::Video.shownPage, 0);
    EXPECT_TRUE(page_text::Blank(1, 1, 25));
    EXPECT_TRUE(page_text::Blank(0, 1, 24)) << "nothing of the frames is printed on the console page";
}

TEST_F(DecodeMode, EmptyLineReusesTheLastNameAndAMissingFileIsReported) {
    std::snprintf(TestProgram().fileName, sizeof TestProgram().fileName, "pass.kiss");
    fake_terminal::QueueKeys("   \r  ");
    fake_terminal::TypeWhenWaiting("x");
    control::DecodeFile(TestProgram());
    EXPECT_EQ(fake_terminal::KeysLeft(), 0u) << "the file was found and decoded to its end";

    std::string message;
    fake_terminal::QueueKeys("  missing.kiss  other\rx");
    fake_terminal::OnKeyRead([&](int key) {
        if (key == 'x') message = page_text::Row(0, 3);
    });
    control::DecodeFile(TestProgram());
    EXPECT_STREQ(TestProgram().fileName, "missing.kiss");
    EXPECT_EQ(message, "File Not found. Strike a key");
    EXPECT_EQ(page_text::Row(0, 25), "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit");
}

TEST_F(DecodeMode, EmptyCaptureGoesStraightToTheEnd) {
    capture_fixture::WriteFileBytes("empty.kiss", {});
    std::string atEnd;
    fake_terminal::QueueKeys("empty.kiss\r");
    fake_terminal::TypeWhenWaiting("x");
    fake_terminal::OnKeyRead([&](int key) {
        if (key == 'x') atEnd = page_text::Cells(1, 25, 55, 78);
    });
    control::DecodeFile(TestProgram());
    EXPECT_EQ(atEnd, "File end, strike a key  ");
}

void ReportPortRelease() { std::fputs("port released\n", stderr); }

TEST_F(DecodeMode, MissingEquationFileEndsTheProgramThroughTheExitPath) {
    capture_fixture::WriteFileBytes("weber.kiss", capture_fixture::CaptureBytes("frame WEBER-1>TLM-1; info 00"));
    TestProgram().context.RecordsClocks = true;
    fake_terminal::QueueKeys("weber.kiss\r");
    EXPECT_EXIT(
        {
            // The message goes to standard output; the death test reads
            // standard error, so join the two.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            platform::AddExitHook(ReportPortRelease);
            control::DecodeFile(TestProgram());
        },
        ::testing::ExitedWithCode(platform::kExitFatal),
        "(OOPS, you forgot to leave the tlm eqn files around!\n/.*/WEBER: No such file or directory\n"
        ".*port released|"
        "port released.*OOPS, you forgot to leave the tlm eqn files around!\n/.*/WEBER: No such file or directory\n)");
    // The log's section was begun before the file was missed, and the exit
    // path closed the log, so its header reached the disk.
    const std::vector<uint8_t> log = capture_fixture::ReadFileBytes(decode::kTimeDiffFileName);
    EXPECT_NE(std::string(log.begin(), log.end()).find("Comparison Data for WEBER\r\n"), std::string::npos);
}

TEST_F(DecodeMode, EnteringSwitchesTheCaptureOffAndClosesEveryStream) {
    fake_terminal::QueueKeys("out.kiss\r");
    control::HandleCommandKey(TestProgram(), 'D');
    ASSERT_TRUE(TestProgram().capture.active);
    fake_terminal::QueueKeys("pass.kiss\r  ");
    fake_terminal::TypeWhenWaiting("x");
    control::DecodeFile(TestProgram());
    EXPECT_FALSE(TestProgram().capture.active);
    EXPECT_EQ(TestProgram().capture.file, nullptr);
}

}  // namespace
