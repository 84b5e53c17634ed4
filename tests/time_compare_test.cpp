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
#include <vector>

#include "archive/archive_command.h"
#include "chain/frame_chain.h"
#include "control/frame_handling.h"
#include "control/settings.h"
#include "control/startup.h"
#include "decode/received_frame.h"
#include "export/export_command.h"
#include "platform/fake/fake_clock.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "screen/console_screen.h"
#include "support/capture_fixture.h"
#include "support/command_output.h"
#include "support/export_json.h"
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
chain::FrameOutcome Outcome;

void SetFrameText(const char* text) { std::snprintf(Frame.text, sizeof Frame.text, "%s", text); }

// The dispatch of a live "uptime" frame: the top line from the word
// "uptime", then the comparison against the clock.
void CompareSpacecraftTime() {
    ASSERT_EQ(chain::DispatchFrame(Frame, TestProgram().context, chain::FrameMode::Live, Outcome), chain::Display::Uptime);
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
        unsetenv("QUORVEN_SATELLITES");
        unsetenv("QUORVEN_STATION");
        if (savedZone_) {
            setenv("TZ", savedZone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    // A program started afresh under `zone` (nullptr: TZ unset), as its
    // start-up sets the zone, with the scripted clock and no log yet.
    static void StartUnderZone(const char* zone) {
        ResetProgramState();
        fake_clock::Script(GroundClock);
        decode::ClearReceivedFrame(Frame);
        std::filesystem::remove(decode::kTimeDiffFileName);
        if (zone != nullptr) {
            setenv("TZ", zone, 1);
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
        platform::CloseStream(TestProgram().context.TimeDiffStream);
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
    TestProgram().context.RecordsClocks = true;
    decode::BeginTimeDiffSection(TestProgram().context.TimeDiffStream, "PACSAT");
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

// The spacecraft's clock text is UTC and the ground clock counts UTC
// seconds: the difference is the same whatever the zone, and only the
// ground date text is in the program's zone (EST5EDT when TZ is unset).
TEST_F(TimeCompareTest, TheDifferenceIsTheSameUnderEveryZoneAndTheDateTextIsTheZones) {
    struct Case {
        const char* zone;  // nullptr: TZ unset
        const char* groundText;
    };
    const Case cases[] = {
        {nullptr, "25 Sep 1993 05:05:19"},        // the program's EST5EDT, on summer time
        {"UTC", "25 Sep 1993 09:05:19"},
        {"EST5EDT", "25 Sep 1993 05:05:19"},
        {"Europe/Rome", "25 Sep 1993 11:05:19"},  // two hours east in summer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone != nullptr ? c.zone : "TZ unset");
        StartUnderZone(c.zone);
        control::InitialiseTimeZone();
        TestProgram().context.RecordsClocks = true;
        decode::BeginTimeDiffSection(TestProgram().context.TimeDiffStream, "PACSAT");
        SetUptimeFrame(kExampleFrame);
        GroundNow = kSpacecraftUtc + 12;
        CompareSpacecraftTime();
        EXPECT_EQ(LogBytes(), HeaderFor("PACSAT") + " " + c.groundText +
                                  "   748947919       748947907                12\r\n");
    }
}

// One frame, received at one time, through the program's log, the export
// and the archive under each zone: one difference, the ground clock 12
// seconds ahead.
TEST_F(TimeCompareTest, EveryProgramFindsTheSameDifferenceWhateverTheZone) {
    const std::string examples = QUORVEN_EXAMPLES_DIR;
    const std::string frame =
        "frame PACSAT-1>TIME-1; info \"PHT: uptime is 132/07:41:22.  Time is Sat May 21 09:05:07 1994\\r\"\n";
    constexpr uint64_t kReceivedMs = 769511119250;  // 1994-05-21 09:05:19.250 UTC
    capture_fixture::WriteFileBytes(
        "clock.kiss", capture_fixture::CaptureBytes(capture_fixture::StampFrame(kReceivedMs) + frame));
    setenv("QUORVEN_SATELLITES", examples.c_str(), 1);
    setenv("QUORVEN_STATION", "home", 1);
    // The first line of a program's JSON Lines, and a member's text in it.
    export_json::Value record;
    const auto firstRecord = [&record](const std::string& out) {
        std::string error;
        const bool parsed = export_json::Parse(out.substr(0, out.find('\n')), record, error);
        EXPECT_TRUE(parsed) << error << ": " << out;
        return parsed;
    };
    const auto text = [](const export_json::Value* object, const char* key) {
        const export_json::Value* member = object != nullptr ? object->Find(key) : nullptr;
        return member != nullptr ? member->text : std::string("(no ") + key + ")";
    };

    for (const char* zone : {static_cast<const char*>(nullptr), "UTC", "EST5EDT", "Europe/Rome"}) {
        SCOPED_TRACE(zone != nullptr ? zone : "TZ unset");
        StartUnderZone(zone);

        const command_output::CommandOutput exported =
            command_output::RunCommand(exporter::RunExport, {"--jsonl", "--config", examples, "clock.kiss"});
        ASSERT_EQ(exported.status, 0) << exported.err;
        ASSERT_TRUE(firstRecord(exported.out));
        EXPECT_EQ(text(&record, "clockDifference"), "12");
        EXPECT_EQ(text(&record, "spacecraftClock"), "1994-05-21 09:05:07");
        EXPECT_EQ(text(&record, "spacecraftSeconds"), "769511107");
        EXPECT_EQ(text(&record, "groundClock"), "1994-05-21 09:05:19");
        EXPECT_EQ(text(&record, "groundSeconds"), "769511119");

        std::filesystem::remove("clock.sqlite");
        const command_output::CommandOutput imported = command_output::RunCommand(
            archive::RunArchive, {"--archive", "clock.sqlite", "--config", examples, "import", "clock.kiss"});
        ASSERT_EQ(imported.status, 0) << imported.err;
        const command_output::CommandOutput archived = command_output::RunCommand(
            archive::RunArchive, {"--archive", "clock.sqlite", "export", "--jsonl"});
        ASSERT_EQ(archived.status, 0) << archived.err;
        ASSERT_TRUE(firstRecord(archived.out));
        EXPECT_EQ(text(&record, "clockDifference"), "12") << archived.out;

        // The program, live, as started under the zone: its log's last field.
        StartUnderZone(zone);
        control::InitialiseTimeZone();
        TestProgram().context.RecordsClocks = true;
        const std::vector<uint8_t> bytes = capture_fixture::FrameBytes(frame);
        std::memcpy(Frame.buffer, bytes.data(), bytes.size());
        Frame.count = static_cast<int16_t>(bytes.size());
        GroundNow = static_cast<uint32_t>(kReceivedMs / 1000);
        ASSERT_EQ(chain::RunFrameChain(Frame, TestProgram().context, TestProgram().files, chain::FrameMode::Live, Outcome), chain::ChainEnd::Done);
        const std::string log = LogBytes();
        const size_t lastField = log.find_last_of(' ', log.size() - 3);
        ASSERT_NE(lastField, std::string::npos) << log;
        EXPECT_EQ(log.substr(lastField), " 12\r\n") << log;
    }
}

TEST_F(TimeCompareTest, NewSectionClosesThePreviousStream) {
    TestProgram().context.RecordsClocks = true;
    decode::BeginTimeDiffSection(TestProgram().context.TimeDiffStream, "PACSAT");
    platform::Stream* first = TestProgram().context.TimeDiffStream;
    ASSERT_NE(first, nullptr);
    decode::BeginTimeDiffSection(TestProgram().context.TimeDiffStream, "DOVE");
    ASSERT_NE(TestProgram().context.TimeDiffStream, nullptr);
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
    TestProgram().context.RecordsClocks = true;
    decode::BeginTimeDiffSection(TestProgram().context.TimeDiffStream, "PACSAT");
    std::snprintf(Frame.text, sizeof Frame.text, "%s", "N0ONE>CQ:uptime");
    static char elsewhere[] = "Time is Sat Sep 25 09:05:07 1993";
    Frame.infoPointer = elsewhere;
    decode::FindTimeText(Frame);
    EXPECT_EQ(Frame.infoPointer, nullptr);
    decode::LogSpacecraftTime(TestProgram().context.TimeDiffStream, Frame.infoPointer, kSpacecraftUtc);
    EXPECT_EQ(LogBytes(), HeaderFor("PACSAT"));
}

TEST_F(TimeCompareTest, TextsThatDoNotFitLogNothing) {
    TestProgram().context.RecordsClocks = true;
    decode::BeginTimeDiffSection(TestProgram().context.TimeDiffStream, "LUSAT");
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
    TestProgram().context.RecordsClocks = true;
    decode::BeginTimeDiffSection(TestProgram().context.TimeDiffStream, "PACSAT");
    for (int record = 0; record < 3; ++record) {
        SetFrameText(kExampleFrame);
        GroundNow = kSpacecraftUtc + 12;
        chain::DispatchFrame(Frame, TestProgram().context, chain::FrameMode::Live, Outcome);
    }
    // A header that does not go leaves no section for the records after it.
    decode::BeginTimeDiffSection(TestProgram().context.TimeDiffStream, "DOVE");
    std::_Exit(TestProgram().context.TimeDiffStream == nullptr ? 0 : 4);
}

TEST_F(TimeCompareTest, FullDiskLeavesWholeHeadersAndRecordsOnly) {
    EXPECT_EXIT(LogPastTheSizeLimit(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(LogBytes(), HeaderFor("PACSAT") + kRecordAt19);
}

TEST_F(TimeCompareTest, LogThatCannotBeOpenedIsPassedOver) {
    std::filesystem::create_directory(decode::kTimeDiffFileName);
    TestProgram().context.RecordsClocks = true;
    decode::BeginTimeDiffSection(TestProgram().context.TimeDiffStream, "IY2SAT");
    EXPECT_EQ(TestProgram().context.TimeDiffStream, nullptr);
    SetUptimeFrame(kExampleFrame);
    GroundNow = kSpacecraftUtc;
    CompareSpacecraftTime();
    EXPECT_EQ(TopLine()[0], 'u');
    EXPECT_TRUE(std::filesystem::is_empty(decode::kTimeDiffFileName));
}

}  // namespace
