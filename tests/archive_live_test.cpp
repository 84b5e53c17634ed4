// SPDX-License-Identifier: GPL-3.0-or-later
// The live program's archive: the frames program control hands over, the
// writer thread, and what it does when the database is away. The archive
// is a real file of SQLite or the tests' own PostgreSQL server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_import.h"
#include "archive/archive_location.h"
#include "archive/archive_schema.h"
#include "archive/database.h"
#include "archive/live_archive.h"
#include "chain/frame_chain.h"
#include "control/frame_handling.h"
#include "control/main_loop.h"
#include "decode/received_frame.h"
#include "link/receive_driver.h"
#include "support/capture_fixture.h"
#include "support/page_text.h"
#include "support/postgres_server.h"
#include "support/program_state.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 10s;
const archive::LiveLimits kQuickRetry{4096, 20000, 50ms};

// Polls until `done` holds, at most kPatience; the waits of a thread.
bool Eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A frame through the live chain, as ProcessLiveFrame runs it.
class LiveFrame {
public:
    explicit LiveFrame(const std::string& description) : bytes_(capture_fixture::FrameBytes(description)) {
        frame_ = std::make_unique<decode::ReceivedFrame>();
        outcome_ = std::make_unique<chain::FrameOutcome>();
        std::copy(bytes_.begin(), bytes_.end(), frame_->buffer);
        frame_->count = static_cast<int16_t>(bytes_.size());
        chain::RunFrameChain(*frame_, TestProgram().context, TestProgram().files, chain::FrameMode::Live, *outcome_);
    }
    chain::HandledFrame Handled() const {
        return chain::HandledFrame{bytes_.data(), static_cast<int16_t>(bytes_.size()), 0, *frame_, TestProgram().context, *outcome_};
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::unique_ptr<decode::ReceivedFrame> frame_;
    std::unique_ptr<chain::FrameOutcome> outcome_;
};

std::string Telemetry(int raw) {
    char description[96];
    std::snprintf(description, sizeof description, "frame DOVE-1>TLM-1; info 00 00 2A 40 00 %02X 01 10", raw);
    return description;
}

// Every line the archive has for the console page so far, appended.
void TakeLines(archive::LiveArchive& live, std::vector<std::string>& lines) {
    char line[160];
    while (live.NextLine(line, sizeof line)) lines.emplace_back(line);
}

bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

int64_t Count(const std::string& location, const std::string& sql) {
    const std::unique_ptr<archive::Database> database = archive::OpenLocation(location);
    return archive::IntegerOf(database->Query(sql).at(0).at(0));
}

class LiveArchive : public testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        setenv("QUORVEN_SATELLITES", QUORVEN_EXAMPLES_DIR, 1);
    }
    void TearDown() override {
        unsetenv("QUORVEN_SATELLITES");
        ResetProgramState();
    }
    capture_fixture::ScratchDirectory scratch_;
};

TEST_F(LiveArchive, FramesWaitForAnArchiveThatCannotBeOpenedAndAreWrittenOnceItCan) {
    const std::string location = (std::filesystem::current_path() / "later" / "archive.sqlite").string();
    archive::LiveArchive live(location, "home", kQuickRetry);
    const LiveFrame first(Telemetry(0x20)), second(Telemetry(0x21)), status("frame DOVE-1>STATUS; info \"00 5A 17 9C 00 41 04 01 00 00 22 3F\\r\"");
    const int64_t t0 = 1767268800000;
    live.Take(first.Handled(), t0);
    live.Take(second.Handled(), t0 + 1500);
    live.Take(status.Handled(), t0 + 3000);

    std::vector<std::string> lines;
    ASSERT_TRUE(Eventually([&] {
        TakeLines(live, lines);
        return HasLine(lines, "*** archive away: cannot open " + location);
    }));
    EXPECT_EQ(live.Counts().waiting, 3);
    EXPECT_EQ(live.Counts().written, 0);

    std::filesystem::create_directory("later");
    ASSERT_TRUE(Eventually([&] { return live.Counts().written == 3; }));
    ASSERT_TRUE(Eventually([&] {
        TakeLines(live, lines);
        return HasLine(lines, "*** archive back: " + location + ", 3 waiting frames written");
    }));
    const archive::LiveCounts counts = live.Stop(1s);
    EXPECT_EQ(counts.lost, 0);

    // The bytes as received, the header as the decoding shows it, the time
    // of each frame's arrival, and its readings.
    const std::unique_ptr<archive::Database> database = archive::OpenLocation(location);
    const std::vector<archive::Row> frames =
        database->Query("SELECT f.bytes, f.header, f.kind, e.time_ms, s.name, f.satellite FROM frames f"
                        " JOIN receptions e ON e.frame_id = f.id JOIN stations s ON s.id = e.station_id"
                        " ORDER BY f.id");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(std::get<archive::Blob>(frames[0][0]).bytes, first.Bytes());
    EXPECT_EQ(archive::TextOf(frames[0][1]), "DOVE-1>TLM-1  UI: PID=F0 ");
    EXPECT_EQ(archive::TextOf(frames[2][2]), "status");
    EXPECT_EQ(archive::IntegerOf(frames[1][3]), t0 + 1500);
    EXPECT_EQ(archive::TextOf(frames[0][4]), "home");
    EXPECT_EQ(archive::TextOf(frames[0][5]), "DOVE");
    EXPECT_EQ(Count(location, "SELECT count(*) FROM readings"), 4);
    EXPECT_EQ(Count(location, "SELECT count(*) FROM status_fields"), 6);
    // One pass across the transactions of a run.
    EXPECT_EQ(Count(location, "SELECT count(*) FROM passes"), 1);
    EXPECT_EQ(Count(location, "SELECT frames FROM passes"), 3);
}

TEST_F(LiveArchive, AFrameThatCarriesAChannelTwiceIsWrittenWithTheFramesAfterIt) {
    const std::string location = (std::filesystem::current_path() / "archive.sqlite").string();
    archive::LiveArchive live(location, "home", kQuickRetry);
    const LiveFrame twice("frame DOVE-1>TLM-1; info 00 00 00 00 05 01 05 02"), after(Telemetry(0x20));
    live.Take(twice.Handled(), 1767268800000);
    live.Take(after.Handled(), 1767268801000);
    ASSERT_TRUE(Eventually([&] { return live.Counts().written == 2; }));
    EXPECT_EQ(live.Stop(1s).lost, 0);
    std::vector<std::string> lines;
    TakeLines(live, lines);
    for (const std::string& line : lines) EXPECT_EQ(line.find("away"), std::string::npos) << line;
    EXPECT_EQ(Count(location, "SELECT count(*) FROM readings"), 4);
}

TEST_F(LiveArchive, FramesAnotherStationStoredAreCountedAsItsReceptions) {
    const std::string location = (std::filesystem::current_path() / "archive.sqlite").string();
    const int64_t t0 = 1767268800000;
    capture_fixture::WriteFileBytes(
        "away.kiss", capture_fixture::CaptureBytes(capture_fixture::StampFrame(t0 + 400) + Telemetry(0x20) + "\n" +
                                                   capture_fixture::StampFrame(t0 + 1900) + Telemetry(0x21) + "\n"));
    {
        const std::unique_ptr<archive::Database> database = archive::OpenLocation(location);
        archive::PrepareSchema(*database, location);
        setenv("QUORVEN_SATELLITES", QUORVEN_EXAMPLES_DIR, 1);
        ASSERT_TRUE(archive::ImportFile(*database, "away.kiss", exporter::InputFormat::Automatic, "away.kiss", "away",
                                        nullptr)
                        .ok);
    }
    archive::LiveArchive live(location, "home", kQuickRetry);
    const LiveFrame first(Telemetry(0x20)), second(Telemetry(0x21));
    live.Take(first.Handled(), t0);
    live.Take(second.Handled(), t0 + 1500);
    ASSERT_TRUE(Eventually([&] { return live.Counts().written == 2; }));
    const archive::LiveCounts counts = live.Stop(1s);
    EXPECT_EQ(counts.heardElsewhere, 2);
    EXPECT_EQ(Count(location, "SELECT count(*) FROM frames"), 2);
    EXPECT_EQ(Count(location, "SELECT count(*) FROM receptions"), 4);
}

TEST_F(LiveArchive, WhatCannotBeHeldOrWrittenIsCounted) {
    // The database away, and room for three frames while it is.
    const std::string location = (std::filesystem::current_path() / "nowhere" / "archive.sqlite").string();
    archive::LiveArchive live(location, "home", archive::LiveLimits{4096, 3, 50ms});
    const LiveFrame frame(Telemetry(0x20));
    for (int i = 0; i < 10; ++i) live.Take(frame.Handled(), 1767268800000 + i);
    std::vector<std::string> lines;
    ASSERT_TRUE(Eventually([&] {
        TakeLines(live, lines);
        return HasLine(lines, "more than 3 frames waiting");
    }));
    // At the exit nothing waits for a server that is away.
    const archive::LiveCounts counts = live.Stop(1s);
    EXPECT_EQ(counts.written, 0);
    EXPECT_EQ(counts.lost, 10);
    EXPECT_EQ(counts.waiting, 0);
}

TEST_F(LiveArchive, AQueueFullWhileTheWriterIsHeldUpIsCounted) {
    const std::string location = (std::filesystem::current_path() / "archive.sqlite").string();
    archive::LiveArchive live(location, "home", archive::LiveLimits{4, 20000, 50ms});
    const LiveFrame frame(Telemetry(0x20));
    live.Take(frame.Handled(), 1767268800000);
    ASSERT_TRUE(Eventually([&] { return live.Counts().written == 1; }));

    // Another program holds the file: the writer waits on it in its
    // transaction, and the main flow goes on without waiting.
    const std::unique_ptr<archive::Database> other = archive::OpenLocation(location);
    other->Query("BEGIN EXCLUSIVE");
    live.Take(frame.Handled(), 1767268801000);
    ASSERT_TRUE(Eventually([&] { return live.Counts().waiting == 1 && live.Counts().written == 1; }));
    std::this_thread::sleep_for(100ms);  // the writer is inside its wait on the file
    const auto before = std::chrono::steady_clock::now();
    for (int i = 2; i < 12; ++i) live.Take(frame.Handled(), 1767268800000 + i * 1000);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(live.Counts().lost, 6);
    std::vector<std::string> lines;
    TakeLines(live, lines);
    EXPECT_TRUE(HasLine(lines, "*** archive: queue full, 1 frames not written"));

    other->Query("COMMIT");
    ASSERT_TRUE(Eventually([&] { return live.Counts().written == 6; }));
    EXPECT_EQ(live.Stop(1s).lost, 6);
    EXPECT_EQ(Count(location, "SELECT count(*) FROM frames"), 6);
}

TEST_F(LiveArchive, AServerThatGoesAwayIsTriedAgainAndGetsWhatItMissed) {
    std::string why;
    const std::optional<std::string> url = postgres_server::FreshDatabase(why);
    if (!url) GTEST_SKIP() << why;
    archive::LiveArchive live(*url, "home", kQuickRetry);
    const LiveFrame frame(Telemetry(0x20));
    live.Take(frame.Handled(), 1767268800000);
    live.Take(frame.Handled(), 1767268801000);
    ASSERT_TRUE(Eventually([&] { return live.Counts().written == 2; }));

    postgres_server::Halt();
    for (int i = 2; i < 5; ++i) live.Take(frame.Handled(), 1767268800000 + i * 1000);
    std::vector<std::string> lines;
    ASSERT_TRUE(Eventually([&] {
        TakeLines(live, lines);
        return HasLine(lines, "*** archive away: ");
    }));
    EXPECT_EQ(live.Counts().written, 2);
    postgres_server::Resume();
    ASSERT_TRUE(Eventually([&] { return live.Counts().written == 5; }));
    ASSERT_TRUE(Eventually([&] {
        TakeLines(live, lines);
        return HasLine(lines, "*** archive back: ");
    }));
    EXPECT_EQ(live.Stop(1s).lost, 0);
    EXPECT_EQ(Count(*url, "SELECT count(*) FROM frames"), 5);
    EXPECT_EQ(Count(*url, "SELECT count(*) FROM passes"), 1);
}

// Another program keeps the file locked: the writer's wait on it ends
// within its limit as an away, and the frames that come meanwhile, more
// than the queue holds, wait in its list until the file is free.
TEST_F(LiveArchive, AFileHeldLockedIsAnAwayAndItsFramesWaitForIt) {
    const std::string location = (std::filesystem::current_path() / "archive.sqlite").string();
    archive::LiveArchive live(location, "home", archive::LiveLimits{4, 20000, 50ms, 300ms});
    const LiveFrame frame(Telemetry(0x20));
    const int64_t t0 = 1767268800000;
    live.Take(frame.Handled(), t0);
    ASSERT_TRUE(Eventually([&] { return live.Counts().written == 1; }));

    const std::unique_ptr<archive::Database> other = archive::OpenLocation(location);
    other->Query("BEGIN EXCLUSIVE");
    other->Query("CREATE TABLE held (x)");
    for (int i = 1; i <= 12; ++i) {
        live.Take(frame.Handled(), t0 + i * 1000);
        std::this_thread::sleep_for(30ms);
    }
    std::vector<std::string> lines;
    ASSERT_TRUE(Eventually([&] {
        TakeLines(live, lines);
        return HasLine(lines, "*** archive away: " + location);
    }));
    EXPECT_EQ(live.Counts().lost, 0);
    EXPECT_EQ(live.Counts().waiting, 12);

    other->Query("ROLLBACK");
    ASSERT_TRUE(Eventually([&] { return live.Counts().written == 13; }));
    ASSERT_TRUE(Eventually([&] {
        TakeLines(live, lines);
        return HasLine(lines, "*** archive back: " + location + ", 12 waiting frames written");
    }));
    EXPECT_EQ(live.Stop(1s).lost, 0);
    EXPECT_EQ(Count(location, "SELECT count(*) FROM frames"), 13);
}

// The server stops answering (every process of it stopped, its
// connections open): the same, within the wait limit, and the frames are
// written once it goes on.
TEST_F(LiveArchive, AServerThatHangsIsAnAwayAndItsFramesWaitForIt) {
    std::string why;
    const std::optional<std::string> url = postgres_server::FreshDatabase(why);
    if (!url) GTEST_SKIP() << why;
    archive::LiveArchive live(*url, "home", archive::LiveLimits{4, 20000, 50ms, 500ms});
    const LiveFrame frame(Telemetry(0x20));
    const int64_t t0 = 1767268800000;
    live.Take(frame.Handled(), t0);
    ASSERT_TRUE(Eventually([&] { return live.Counts().written == 1; }));

    struct Frozen {
        Frozen() { postgres_server::Freeze(); }
        ~Frozen() { postgres_server::Thaw(); }
    };
    std::vector<std::string> lines;
    {
        const Frozen frozen;
        for (int i = 1; i <= 12; ++i) {
            live.Take(frame.Handled(), t0 + i * 1000);
            std::this_thread::sleep_for(30ms);
        }
        ASSERT_TRUE(Eventually([&] {
            TakeLines(live, lines);
            return HasLine(lines, "*** archive away: ");
        }));
        EXPECT_EQ(live.Counts().lost, 0);
        EXPECT_EQ(live.Counts().waiting, 12);
    }
    ASSERT_TRUE(Eventually([&] { return live.Counts().written == 13; }));
    ASSERT_TRUE(Eventually([&] {
        TakeLines(live, lines);
        return HasLine(lines, "*** archive back: ");
    }));
    EXPECT_EQ(live.Stop(1s).lost, 0);
    EXPECT_EQ(Count(*url, "SELECT count(*) FROM frames"), 13);
}

// The quit comes while the database is away and before the next retry is
// due; it is back by then, and gets what was held at once.
TEST_F(LiveArchive, AtTheQuitADatabaseThatWasAwayIsTriedOnceMore) {
    const std::string location = (std::filesystem::current_path() / "later" / "archive.sqlite").string();
    archive::LiveArchive live(location, "home", archive::LiveLimits{4096, 20000, 60s, 3s});
    const LiveFrame frame(Telemetry(0x20));
    for (int i = 0; i < 3; ++i) live.Take(frame.Handled(), 1767268800000 + i * 1000);
    std::vector<std::string> lines;
    ASSERT_TRUE(Eventually([&] {
        TakeLines(live, lines);
        return HasLine(lines, "*** archive away: cannot open " + location);
    }));
    std::filesystem::create_directory("later");
    const auto before = std::chrono::steady_clock::now();
    const archive::LiveCounts counts = live.Stop(2s);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_EQ(counts.lost, 0);
    EXPECT_EQ(counts.written, 3);
    EXPECT_EQ(Count(location, "SELECT count(*) FROM frames"), 3);
}

// Program control's side: the sink sees the bytes as they came off the
// link, and its lines stand on the console page after the frame.
std::vector<uint8_t> SeenBytes;
std::string SeenText;
int64_t SeenArrival = 0;
int LinesGiven = 0;

void TakeSeen(const chain::HandledFrame& handled) {
    SeenBytes.assign(handled.received, handled.received + handled.count);
    SeenText = handled.frame.text;
    SeenArrival = handled.arrivalMs;
}

bool OneLine(char* text, size_t size) {
    if (LinesGiven++ > 0) return false;
    std::snprintf(text, size, "*** archive away: test");
    return true;
}

TEST_F(LiveArchive, ProgramControlHandsOverEachLiveFrameAsReceived) {
    const chain::HandledFrameSink sink{&TakeSeen, &OneLine};
    TestProgram().sink = &sink;
    const std::vector<uint8_t> capture = capture_fixture::CaptureBytes(Telemetry(0x20));
    const std::vector<uint8_t> frame = capture_fixture::FrameBytes(Telemetry(0x20));
    ASSERT_TRUE(serial::InstallReceiveDriver(0));
    // The frame's time is that of its closing FEND, which came a read later.
    const size_t head = capture.size() - 1;
    ASSERT_EQ(serial::ReceiveBytes(0, {capture.data(), nullptr, head, 1766000000123, false}), head);
    ASSERT_EQ(serial::ReceiveBytes(0, {capture.data() + head, nullptr, 1, 1766000001500, false}), 1u);
    // The main loop's passes: the frame, then the sink's line after it.
    while (serial::ReceiveDataWaiting(0) != 0) control::RunLoopPass(TestProgram());
    control::RunLoopPass(TestProgram());
    EXPECT_EQ(SeenBytes, frame);
    EXPECT_EQ(SeenArrival, 1766000001500);
    EXPECT_EQ(SeenText.rfind("DOVE-1>TLM-1", 0), 0u) << SeenText;
    bool shown = false;
    for (int row = 1; row <= 24; ++row) shown = shown || page_text::Row(0, row) == "*** archive away: test";
    EXPECT_TRUE(shown);
    serial::RemoveReceiveDriver(0);
}

// The program's sink over a live archive of the test's own.
archive::LiveArchive* SinkArchive = nullptr;

void TakeIntoArchive(const chain::HandledFrame& handled) { SinkArchive->Take(handled, 1767268800000); }

bool ArchiveLine(char* text, size_t size) { return SinkArchive->NextLine(text, size); }

// Page 0's frame window as one text, rows joined, so a line that wrapped
// reads whole.
std::string ConsoleText() {
    std::string text;
    for (int row = 1; row <= 24; ++row) text += page_text::Cells(0, row);
    return text;
}

// The archive goes away and comes back while the sky is quiet: the
// operator reads both on the console page from the main loop's passes,
// with no frame after the one that found it away.
TEST_F(LiveArchive, ItsLinesReachTheConsolePageWithNoFrameToCarryThem) {
    const std::string location = (std::filesystem::current_path() / "later" / "archive.sqlite").string();
    archive::LiveArchive live(location, "home", kQuickRetry);
    SinkArchive = &live;
    const chain::HandledFrameSink sink{&TakeIntoArchive, &ArchiveLine};
    TestProgram().sink = &sink;
    ASSERT_TRUE(serial::InstallReceiveDriver(0));
    for (const uint8_t byte : capture_fixture::CaptureBytes(Telemetry(0x20))) serial::ReceiveHandler(0, byte, 0);

    EXPECT_TRUE(Eventually([] {
        control::RunLoopPass(TestProgram());
        return ConsoleText().find("*** archive away: cannot open ") != std::string::npos;
    }));
    std::filesystem::create_directory("later");
    EXPECT_TRUE(Eventually([&] {
        control::RunLoopPass(TestProgram());
        return ConsoleText().find("*** archive back: ") != std::string::npos;
    }));
    EXPECT_EQ(live.Counts().written, 1);
    EXPECT_NE(ConsoleText().find("1 waiting frames written"), std::string::npos) << ConsoleText();

    TestProgram().sink = nullptr;
    live.Stop(1s);
    SinkArchive = nullptr;
    serial::RemoveReceiveDriver(0);
}

}  // namespace
