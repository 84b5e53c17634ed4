// SPDX-License-Identifier: GPL-3.0-or-later
#include "chain/capture_tap.h"
#include "control/main_loop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "control/frame_handling.h"
#include "control/startup.h"
#include "decode/satellite_config.h"
#include "link/frame_assembly.h"
#include "platform/code_page.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_serial_port.h"
#include "platform/conio.h"
#include "platform/fake/fake_terminal.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "support/capture_fixture.h"
#include "support/page_text.h"
#include "support/program_state.h"

namespace {


uint8_t AttributeAt(int page, int row, int column) {
    return platform::Video.pages[page].cells[row - 1][column - 1].attribute;
}

class MainLoop : public testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        platform::Window(1, 1, 80, 24);
    }
    void TearDown() override { ResetProgramState(); }
    capture_fixture::ScratchDirectory scratch_;
};

TEST_F(MainLoop, UnknownKeysChangeNothing) {
    platform::VideoState before = platform::Video;
    // Among them keys without a character and characters beyond ASCII,
    // whose codes lie outside what a letter test may be asked.
    for (int key : {int{'X'}, int{'z'}, int{'1'}, int{' '}, 13, 27, 19, 0xE9, 0x20AC, platform::kFunctionKey}) {
        control::HandleCommandKey(TestProgram(), key);
    }
    EXPECT_EQ(std::memcmp(&before.pages, &platform::Video.pages, sizeof before.pages), 0);
    EXPECT_EQ(platform::Video.shownPage, 0);
    EXPECT_FALSE(TestProgram().capture.active);
}

TEST_F(MainLoop, TelemetryAndConsoleKeysFlipPagesWithoutRedrawing) {
    for (int page = 0; page < 2; ++page) platform::Video.pages[page].cells[3][3].character = static_cast<uint8_t>('A' + page);
    platform::VideoState before = platform::Video;
    control::HandleCommandKey(TestProgram(), 't');
    EXPECT_EQ(platform::Video.shownPage, 1);
    control::HandleCommandKey(TestProgram(), 'R');
    EXPECT_EQ(platform::Video.shownPage, 0);
    control::HandleCommandKey(TestProgram(), 'T');
    EXPECT_EQ(platform::Video.shownPage, 1);
    EXPECT_EQ(std::memcmp(&before.pages, &platform::Video.pages, sizeof before.pages), 0);
}

TEST_F(MainLoop, CaptureToAnExistingFileAppendsAndShowsTheMarker) {
    { std::ofstream("old.kiss", std::ios::binary) << "abc"; }
    fake_terminal::QueueKeys("old.kiss\r");
    control::HandleCommandKey(TestProgram(), 'd');
    ASSERT_TRUE(TestProgram().capture.active);
    ASSERT_NE(TestProgram().capture.file, nullptr);
    EXPECT_STREQ(TestProgram().fileName, "old.kiss");
    EXPECT_EQ(page_text::Cells(0, 25, 72, 79), " > DISK ");
    for (int column = 72; column <= 79; ++column) EXPECT_EQ(AttributeAt(0, 25, column), 0x1E);
    EXPECT_EQ(page_text::Cells(0, 25, 1, 58), "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit");
    EXPECT_EQ(page_text::Cells(0, 1), std::string(80, ' ')) << "the prompt is cleared by the menu line";

    platform::StreamPutByte(TestProgram().capture.file, 0xC0);
    control::HandleCommandKey(TestProgram(), 'D');
    EXPECT_FALSE(TestProgram().capture.active);
    EXPECT_EQ(TestProgram().capture.file, nullptr);
    EXPECT_EQ(page_text::Cells(0, 25, 63, 79), std::string(17, ' '));

    std::ifstream in("old.kiss", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, std::string("abc\xC0"));
}

// The reason stays on the prompt until a key, whether standard error is
// the screen (the report is there) or a file (the report is there, and on
// the prompt too); then the menu line clears the page.
TEST_F(MainLoop, AFailedCaptureSaysWhyUntilAKey) {
    for (const bool onScreen : {false, true}) {
        SCOPED_TRACE(onScreen ? "standard error on the screen" : "standard error elsewhere");
        ResetProgramState();
        platform::Window(1, 1, 80, 24);
        fake_terminal::SetStreamsOnScreen(onScreen);
        fake_terminal::QueueKeys("\r");
        fake_terminal::TypeKeyWhenWaiting(platform::kFunctionKey);
        std::string prompt;
        fake_terminal::OnKeyRead([&](int key) {
            if (key == platform::kFunctionKey) prompt = page_text::Row(0, 2) + "|" + page_text::Row(0, 3);
        });
        testing::internal::CaptureStderr();
        control::HandleCommandKey(TestProgram(), 'D');
        const std::string error = testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, onScreen ? "" : "Error opening file: No such file or directory\n");
        EXPECT_EQ(prompt, "Error opening file: No such file or directory|Strike a key");
        EXPECT_EQ(fake_terminal::KeysLeft(), 0u);
        EXPECT_FALSE(TestProgram().capture.active);
        EXPECT_TRUE(TestProgram().statusLineDirty);
        EXPECT_EQ(page_text::Cells(0, 1), std::string(80, ' '));
        EXPECT_EQ(page_text::Cells(0, 25, 59, 80), std::string(22, ' '));
    }
}

// A name as long as the prompt's row holds is taken whole; one longer is
// refused, and nothing is written under the part of it the row held.
TEST_F(MainLoop, CaptureNamesAsLongAsThePromptRowHolds) {
    const std::string longest = "captures/" + std::string(control::kFileNameCharacters - 9, 'n');
    std::filesystem::create_directory("captures");
    fake_terminal::QueueKeys(longest + "\r");
    control::HandleCommandKey(TestProgram(), 'D');
    ASSERT_TRUE(TestProgram().capture.active);
    EXPECT_EQ(TestProgram().fileName, longest);
    EXPECT_TRUE(std::filesystem::exists(longest));
    control::ToggleCapture(TestProgram());

    const uint32_t bells = platform::Video.bells;
    fake_terminal::QueueKeys(longest + "xyz\r");
    std::string reason;
    fake_terminal::TypeKeyWhenWaiting(' ');
    fake_terminal::OnKeyRead([&](int key) {
        if (key == ' ') reason = page_text::Row(0, 3);
    });
    testing::internal::CaptureStderr();
    control::HandleCommandKey(TestProgram(), 'D');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error opening file: File name too long\n");
    EXPECT_EQ(reason, "Error opening file: File name too long");
    EXPECT_FALSE(TestProgram().capture.active);
    EXPECT_EQ(TestProgram().fileName[0], '\0') << "a cut name was kept for the next F";
    EXPECT_EQ(platform::Video.bells, bells + 3);
    for (const auto& entry : std::filesystem::directory_iterator("captures")) {
        const std::string name = entry.path().string();
        EXPECT_TRUE(name == longest || name == longest + ".times")
            << name << ": a file was written under another name than the one typed";
    }
}

TEST_F(MainLoop, ACaptureNameReachesTheFileSystemAsTyped) {
    fake_terminal::QueueKeys("pass-\u00E9\u20AC.kiss\r");
    uint8_t echo[2] = {};
    fake_terminal::OnKeyRead([&](int key) {
        if (key != platform::kEnterKey) return;
        echo[0] = platform::Video.pages[0].cells[0][31].character;
        echo[1] = platform::Video.pages[0].cells[0][32].character;
    });
    control::HandleCommandKey(TestProgram(), 'D');
    ASSERT_TRUE(TestProgram().capture.active);
    EXPECT_STREQ(TestProgram().fileName, "pass-\u00E9\u20AC.kiss");
    EXPECT_TRUE(std::filesystem::exists("pass-\u00E9\u20AC.kiss"));
    // The echo stood in the PC's glyphs: é is 0x82, the euro sign had none.
    EXPECT_EQ(echo[0], 0x82);
    EXPECT_EQ(echo[1], platform::kStandInGlyph);
}

TEST_F(MainLoop, StatusTextWaitsForASatellite) {
    fake_terminal::QueueKeys("cap.kiss\r");
    control::HandleCommandKey(TestProgram(), 'D');
    control::RedrawStatusLine(TestProgram());
    EXPECT_EQ(page_text::Cells(0, 25, 59, 71), std::string(13, ' '));
    EXPECT_EQ(page_text::Cells(1, 1), std::string(80, ' '));
    EXPECT_TRUE(TestProgram().statusLineDirty);

    TestProgram().context.CurrentSatellite = 0;  // PACSAT
    control::RedrawStatusLine(TestProgram());
    EXPECT_EQ(page_text::Cells(0, 25, 65, 80), " PACSAT > DISK  ");
    EXPECT_EQ(AttributeAt(0, 25, 65), 0x1E);
    EXPECT_EQ(AttributeAt(0, 25, 79), 0x1E);
    EXPECT_EQ(page_text::Cells(1, 1, 63, 80), "   PACSAT > DISK  ");
    EXPECT_EQ(AttributeAt(1, 1, 63), 0x07);
    EXPECT_EQ(AttributeAt(1, 1, 65), 0x1E);
    EXPECT_EQ(page_text::Cells(1, 25, 67, 74), "R = Menu");
    EXPECT_FALSE(TestProgram().statusLineDirty);

    // Capture off: the blanks go first, then the name alone on the next pass.
    control::HandleCommandKey(TestProgram(), 'D');
    EXPECT_EQ(page_text::Cells(0, 25, 63, 80), std::string(18, ' '));
    control::RedrawStatusLine(TestProgram());
    EXPECT_EQ(page_text::Cells(0, 25, 63, 80), std::string(11, ' ') + "PACSAT ");
    EXPECT_EQ(AttributeAt(0, 25, 73), 0x07);
    EXPECT_EQ(page_text::Cells(1, 1, 63, 80), std::string(11, ' ') + "PACSAT ");
    EXPECT_EQ(AttributeAt(1, 1, 73), 0x07);

    // A shorter name leaves nothing of the longer one standing.
    TestProgram().context.CurrentSatellite = 1;  // DOVE
    TestProgram().context.SatelliteChanged = 1;
    control::RedrawStatusLine(TestProgram());
    EXPECT_EQ(page_text::Cells(0, 25, 63, 80), std::string(12, ' ') + " DOVE ");
    EXPECT_EQ(page_text::Cells(1, 1, 63, 80), std::string(12, ' ') + " DOVE ");
}

uint32_t TickingClock() {
    static uint32_t now = 1000000;
    return now++;
}

// Runs on the exit path, after the quit command has done its part.
void ReportQuitState() {
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    const bool blank = platform::Video.pages[0].cells[0][0].character == ' ';
    std::fprintf(stderr, "break guard %s, screen %s\n", current.sa_handler == SIG_DFL ? "restored" : "kept",
                 blank ? "clear" : "not clear");
}

TEST_F(MainLoop, QuitRestoresTheBreakGuardAndClearsThePromptBeforeTheExit) {
    EXPECT_EXIT(
        {
            control::InstallBreakHandler();
            fake_clock::Script(TickingClock);
            fake_terminal::QueueKeys("y");
            platform::AddExitHook(ReportQuitState);
            control::HandleCommandKey(TestProgram(), 'q');
        },
        testing::ExitedWithCode(0), "^break guard restored, screen clear\n$");
}

// The tap stops a capture whose write failed; the status line then says
// so where " > DISK " stood, in its colours, with or without a satellite
// name, until the next capture is asked for.
TEST_F(MainLoop, StoppedCaptureShowsWhyUntilTheNextCapture) {
    fake_terminal::QueueKeys("cap.kiss\r");
    control::HandleCommandKey(TestProgram(), 'D');
    ASSERT_TRUE(TestProgram().capture.active);
    auto failWith = [](int error) {
        TestProgram().capture.active = false;
        TestProgram().capture.failure = error;
        platform::CloseStream(TestProgram().capture.file);
    };
    failWith(ENOSPC);
    control::RunLoopPass(TestProgram());
    EXPECT_EQ(page_text::Cells(0, 25, 63, 80), "        DISK FULL ");
    for (int column = 71; column <= 79; ++column) EXPECT_EQ(AttributeAt(0, 25, column), 0x1E);

    TestProgram().context.CurrentSatellite = 0;  // PACSAT
    TestProgram().statusLineDirty = true;
    control::RunLoopPass(TestProgram());
    EXPECT_EQ(page_text::Cells(0, 25, 63, 80), " PACSAT DISK FULL ");
    EXPECT_EQ(page_text::Cells(1, 1, 63, 80), " PACSAT DISK FULL ");
    EXPECT_EQ(AttributeAt(0, 25, 63), 0x1E);
    EXPECT_EQ(AttributeAt(1, 1, 63), 0x1E);

    failWith(EIO);
    control::RunLoopPass(TestProgram());
    EXPECT_EQ(page_text::Cells(0, 25, 63, 80), " PACSAT DISK FAIL ");

    fake_terminal::QueueKeys("cap2.kiss\r");
    control::HandleCommandKey(TestProgram(), 'D');
    control::RunLoopPass(TestProgram());
    EXPECT_EQ(TestProgram().capture.failure, 0);
    EXPECT_EQ(page_text::Cells(0, 25, 63, 80), "   PACSAT > DISK  ");
}

// The link's lines go where the frame texts go, at the bottom of the frame
// window of page 0, one for each change however many passes see it.
TEST_F(MainLoop, LinkStateLinesScrollInTheFrameWindow) {
    ASSERT_EQ(platform::SerialInitialise(0, 0xC3), "");
    control::RunLoopPass(TestProgram());
    EXPECT_TRUE(page_text::Blank(0, 1, 24));
    fake_serial::SetConnected(0, false);
    for (int pass = 0; pass < 5; ++pass) control::RunLoopPass(TestProgram());
    fake_serial::SetConnected(0, true);
    control::RunLoopPass(TestProgram());
    EXPECT_EQ(page_text::Row(0, 22), "*** link lost: /dev/ttyS0, retrying");
    EXPECT_EQ(page_text::Row(0, 23), "*** link restored");
    EXPECT_EQ(page_text::Row(0, 24), "");
    EXPECT_TRUE(page_text::Blank(0, 1, 21));
}

TEST_F(MainLoop, ShellRunsAndTheMenuComesBack) {
    platform::CPuts("old text");
    control::HandleCommandKey(TestProgram(), 'u');
    EXPECT_EQ(fake_terminal::ShellRuns(), 1);
    EXPECT_EQ(page_text::Cells(0, 1), std::string(80, ' '));
    EXPECT_EQ(page_text::Cells(0, 25, 1, 58), "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit");
}

// The shell's return clears the whole page 0, row 25 with it: the status
// must come back, or an operator who reads no " > DISK " presses D to
// start a capture and stops the one that runs.
TEST_F(MainLoop, ShellLeavesTheCaptureStatusStanding) {
    fake_terminal::QueueKeys("cap.kiss\r");
    control::HandleCommandKey(TestProgram(), 'D');
    TestProgram().context.CurrentSatellite = 0;  // PACSAT
    control::RunLoopPass(TestProgram());
    ASSERT_EQ(page_text::Cells(0, 25, 65, 79), " PACSAT > DISK ");
    control::HandleCommandKey(TestProgram(), 'u');
    control::RunLoopPass(TestProgram());
    EXPECT_TRUE(TestProgram().capture.active);
    EXPECT_EQ(page_text::Cells(0, 25, 65, 79), " PACSAT > DISK ");
    EXPECT_EQ(AttributeAt(0, 25, 65), 0x1E);
    EXPECT_EQ(page_text::Cells(1, 1, 65, 79), " PACSAT > DISK ");
}

}  // namespace
