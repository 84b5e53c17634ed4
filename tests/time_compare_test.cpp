// SPDX-License-Identifier: GPL-3.0-or-later
// The clock comparison and "TIMEDIFF.DAT", with the clock hook and a fixed
// TZ, as a live "uptime" frame reaches them through the frame chain's
// dispatch; the top line is read from page 1's cells, the log from its bytes.
#include "decode/time_compare.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "control/frame_chain.h"
#include "control/settings.h"
#include "decode/received_frame.h"
#include "platform/fake/fake_clock.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "screen/console_screen.h"
#include "support/program_state.h"

namespace {

// The three header lines, as they reach the disk.
const std::string kHeaderTail =
    "\r\n<-------GROUND STATION TIME-------> <-SATELLITE TIME-> <--DIFFERENCE-->\r\n"
    "                                                       <--(SECONDS)--->\r\n\r\n";

std::string HeaderFor(const std::string& satellite) {
    return "\r\n\r\n\r\nGround Station - Spacecraft Time Comparison Data for " + satellite +
           "\r\n" + kHeaderTail;
}

// 1993-09-25 09:05:07 UTC, the spacecraft time of the example frame.
constexpr uint32_t kSpacecraftUtc = 748947907;

uint32_t GroundNow;
uint32_t GroundClock() { return GroundNow; }

decode::ReceivedFrame Frame;
control::FrameOutcome Outcome;

void SetFrameText(const char* text) { std::snprintf(Frame.text, sizeof Frame.text, "%s", text); }

// The dispatch of a live "uptime" frame: the top line from the word
// "uptime", then the comparison against the clock.
void CompareSpacecraftTime() {
    ASSERT_EQ(control::DispatchFrame(Frame, control::FrameMode::Live, Outcome), control::Display::Uptime);
}

class TimeCompareTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        decode::ClearReceivedFrame(Frame);
        if (const char* zone = std::getenv("TZ")) savedZone_ = zone;
        UseZone("UTC0");
        fake_clock::Script(GroundClock);
        original_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "quorven-time-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::filesystem::current_path(directory_);
    }

    void TearDown() override {
        ResetProgramState();  // closes the log before its directory goes
        std::filesystem::current_path(original_);
        std::filesystem::remove_all(directory_);
        if (savedZone_) {
            setenv("TZ", savedZone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

    static void SetUptimeFrame(const char* text) { SetFrameText(text); }

    static std::string LogBytes() {
        platform::CloseStream(decode::TimeDiffStream);
        std::ifstream in(decode::kTimeDiffFileName, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    static std::string TopLine() {
        std::string line;
        for (const platform::Cell& cell : platform::Video.pages[screen::kTelemetryPage].cells[0]) {
            line += static_cast<char>(cell.character);
        }
        return line;
    }

    std::optional<std::string> savedZone_;
    std::filesystem::path original_;
    std::filesystem::path directory_;
};

constexpr const char* kExampleFrame =
    "PACSAT-1>BCAST:uptime is 123/04:05:06.  Time is Sat Sep 25 09:05:07 1993";

TEST_F(TimeCompareTest, GroundAheadAndBehindInTheExampleFrame) {
    control::ProgramSettings.recordTimeData = true;
    decode::BeginTimeDiffSection("PACSAT");
    SetUptimeFrame(kExampleFrame);
    GroundNow = kSpacecraftUtc + 12;
    CompareSpacecraftTime();
    EXPECT_EQ(Frame.infoPointer, std::strstr(Frame.text, "Time"));

    SetUptimeFrame(kExampleFrame);
    GroundNow = kSpacecraftUtc - 12;
    CompareSpacecraftTime();

    // The spacecraft reading is month 9, day 25, 09:05:07, 1993: exactly
    // kSpacecraftUtc under UTC. The weekday and the word before it are
    // passed over.
    EXPECT_EQ(LogBytes(),
              HeaderFor("PACSAT") +
                  " 25 Sep 1993 09:05:19   748947919       748947907                12\r\n"
                  " 25 Sep 1993 09:04:55   748947895       748947907               -12\r\n");
}

TEST_F(TimeCompareTest, ZoneOffsetCancelsInTheDifference) {
    // Central Europe in September is on summer time, two hours east.
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    control::ProgramSettings.recordTimeData = true;
    decode::BeginTimeDiffSection("DOVE");
    SetUptimeFrame("DOVE-1>BCAST:uptime is 5/01:02:03. Time is Sat Sep 25 09:05:07 1993");
    GroundNow = kSpacecraftUtc - 2 * 3600 - 12;  // 09:04:55 on the local wall clock
    CompareSpacecraftTime();
    EXPECT_EQ(LogBytes(),
              HeaderFor("DOVE") +
                  " 25 Sep 1993 09:04:55   748940695       748940707               -12\r\n");
}

TEST_F(TimeCompareTest, NewSectionClosesThePreviousStream) {
    control::ProgramSettings.recordTimeData = true;
    decode::BeginTimeDiffSection("PACSAT");
    platform::Stream* first = decode::TimeDiffStream;
    ASSERT_NE(first, nullptr);
    decode::BeginTimeDiffSection("DOVE");
    ASSERT_NE(decode::TimeDiffStream, nullptr);
    {
        // Each header is on the disk as soon as it is written, with the
        // stream still open.
        std::ifstream in(decode::kTimeDiffFileName, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(bytes.str(), HeaderFor("PACSAT") + HeaderFor("DOVE"));
    }
    SetUptimeFrame(kExampleFrame);
    GroundNow = kSpacecraftUtc;
    CompareSpacecraftTime();
    EXPECT_EQ(LogBytes(), HeaderFor("PACSAT") + HeaderFor("DOVE") +
                              " 25 Sep 1993 09:05:07   748947907       748947907                 0\r\n");
}

TEST_F(TimeCompareTest, RecordingOffWritesNoFileButTheTopLine) {
    SetUptimeFrame(kExampleFrame);
    GroundNow = kSpacecraftUtc;
    CompareSpacecraftTime();
    EXPECT_FALSE(std::filesystem::exists(decode::kTimeDiffFileName));
    EXPECT_EQ(TopLine().substr(0, 58),
              std::string("uptime is 123/04:05:06.  Time is Sat Sep 25 09:05:07 1993").append(1, ' '));
    EXPECT_EQ(Frame.infoPointer, std::strstr(Frame.text, "Time"));
}

TEST_F(TimeCompareTest, FrameWithoutTimeLeavesNoPointerAndLogsNothing) {
    control::ProgramSettings.recordTimeData = true;
    decode::BeginTimeDiffSection("PACSAT");
    std::snprintf(Frame.text, sizeof Frame.text, "%s", "N0ONE>CQ:uptime");
    static char elsewhere[] = "Time is Sat Sep 25 09:05:07 1993";
    Frame.infoPointer = elsewhere;
    decode::CompareSpacecraftTime(Frame, true, kSpacecraftUtc);
    EXPECT_EQ(Frame.infoPointer, nullptr);
    EXPECT_EQ(LogBytes(), HeaderFor("PACSAT"));
}

TEST_F(TimeCompareTest, TextsThatDoNotFitLogNothing) {
    control::ProgramSettings.recordTimeData = true;
    decode::BeginTimeDiffSection("LUSAT");
    GroundNow = kSpacecraftUtc;
    const char* frames[] = {
        "LUSAT-1>BCAST:uptime 1. Time is Sat Sept 25 09:05:07 1993",  // no such month word
        "LUSAT-1>BCAST:uptime 1. Time is Sat sep 25 09:05:07 1993",   // case matters
        "LUSAT-1>BCAST:uptime 1. Time is up",                          // items missing
        "LUSAT-1>BCAST:uptime 1. Time is Sat Sep 25 09:05:xx 1993",   // not numeric
        "LUSAT-1>BCAST:uptime 1. Time is Sat Sep 25 09:05:07",        // no year
        "LUSAT-1>BCAST:uptime 1. no clock in this one",
    };
    for (const char* frame : frames) {
        SCOPED_TRACE(frame);
        SetUptimeFrame(frame);
        CompareSpacecraftTime();
        EXPECT_EQ(Frame.infoPointer, std::strstr(Frame.text, "Time"));
        EXPECT_EQ(TopLine()[0], 'u');
    }
    EXPECT_EQ(LogBytes(), HeaderFor("LUSAT"));
}

// A disk that fills up under the log, played by a file size limit: the
// header and the first record fit, the rest does not.
constexpr const char* kRecordAt19 = " 25 Sep 1993 09:05:19   748947919       748947907                12\r\n";

void LogPastTheSizeLimit() {
    platform::InstallTerminationHandlers();  // the limit's signal is a failed write, not an end
    struct rlimit limit {};
    limit.rlim_cur = HeaderFor("PACSAT").size() + std::strlen(kRecordAt19) + 40;
    limit.rlim_max = RLIM_INFINITY;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
    control::ProgramSettings.recordTimeData = true;
    decode::BeginTimeDiffSection("PACSAT");
    for (int record = 0; record < 3; ++record) {
        SetFrameText(kExampleFrame);
        GroundNow = kSpacecraftUtc + 12;
        control::DispatchFrame(Frame, control::FrameMode::Live, Outcome);
    }
    // A header that does not go leaves no section for the records after it.
    decode::BeginTimeDiffSection("DOVE");
    std::_Exit(decode::TimeDiffStream == nullptr ? 0 : 4);
}

TEST_F(TimeCompareTest, FullDiskLeavesWholeHeadersAndRecordsOnly) {
    EXPECT_EXIT(LogPastTheSizeLimit(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(LogBytes(), HeaderFor("PACSAT") + kRecordAt19);
}

TEST_F(TimeCompareTest, LogThatCannotBeOpenedIsPassedOver) {
    std::filesystem::create_directory(decode::kTimeDiffFileName);
    control::ProgramSettings.recordTimeData = true;
    decode::BeginTimeDiffSection("IY2SAT");
    EXPECT_EQ(decode::TimeDiffStream, nullptr);
    SetUptimeFrame(kExampleFrame);
    GroundNow = kSpacecraftUtc;
    CompareSpacecraftTime();
    EXPECT_EQ(TopLine()[0], 'u');
    EXPECT_TRUE(std::filesystem::is_empty(decode::kTimeDiffFileName));
}

}  // namespace
