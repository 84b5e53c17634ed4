// SPDX-License-Identifier: GPL-3.0-or-later
// The day's capture: a new pair of capture and index at midnight UTC, the
// bytes of the day before on the disk, and a directory that cannot take a
// capture told once and tried again each second.
#include "station/day_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chain/capture_tap.h"
#include "link/frame_assembly.h"
#include "link/time_index.h"
#include "platform/runtime.h"
#include "support/capture_fixture.h"
#include "support/program_state.h"

namespace {

// Drives a day's capture through opening, upkeep and closing with times handed in as milliseconds,
// so midnight and the passing of seconds need no waiting. The tests write bytes to the open
// capture's stream, read the files back by name and compare the log lines, which the fixture
// collects in order. Times are written as offsets from this midnight: anything below it belongs to
// the first of January.
constexpr int64_t kMidnight = 1798848000000;  // 2027-01-02T00:00:00.000Z

std::string Contents(const std::string& name) {
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DayCaptureTest : public testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override {
        // This runs before the members are destroyed, so the capture is closed while scratch_
        // still exists. The first test has closed it already, so a second close must do no harm.
        station::CloseDayCapture(capture);
        ResetProgramState();
    }
    station::LogLine Log() {
        // The callback holds this, so it must not be called once the fixture is gone.
        return [this](const std::string& line) { lines_.push_back(line); };
    }
    station::DayCapture capture;
    capture_fixture::ScratchDirectory scratch_;
    std::vector<std::string> lines_;
};

TEST_F(DayCaptureTest, MidnightBeginsTheNextDaysPair) {
    capture.directory = "records";
    std::filesystem::create_directory("records");
    ASSERT_TRUE(station::OpenDayCapture(capture, kMidnight - 1500, Log()));
    const uint8_t before[] = {0xC0, 0x00, 0x41, 0xC0};
    ASSERT_TRUE(platform::StreamWrite(capture.taken.file, before, sizeof before));
    // The opening was at 23:59:58.500 and this is 23:59:59.999, a later second of the same day.
    // The file is read next while still open, so its bytes must have left the buffer by then.
    station::KeepDayCapture(capture, kMidnight - 1, Log());  // the last second of the day
    EXPECT_EQ(Contents("records/2027-01-01.kiss"), std::string(before, before + sizeof before))
        << "flushed once a second";
    EXPECT_FALSE(std::filesystem::exists("records/2027-01-02.kiss"));

    station::KeepDayCapture(capture, kMidnight, Log());
    ASSERT_TRUE(capture.taken.active);
    const uint8_t after[] = {0xC0, 0x00, 0x42, 0xC0};
    ASSERT_TRUE(platform::StreamWrite(capture.taken.file, after, sizeof after));
    // Closing brings the second day's bytes to the disk; no later upkeep call has flushed them.
    station::CloseDayCapture(capture);
    EXPECT_EQ(Contents("records/2027-01-01.kiss"), std::string(before, before + sizeof before));
    EXPECT_EQ(Contents("records/2027-01-02.kiss"), std::string(after, after + sizeof after));
    EXPECT_EQ(Contents("records/2027-01-02.kiss.times"), std::string(serial::kTimeIndexHeader) + "\n");
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0], "day's capture opened: records/2027-01-01.kiss");
    EXPECT_EQ(lines_[1], "day's capture opened: records/2027-01-02.kiss");
}

TEST_F(DayCaptureTest, ADirectoryThatCannotTakeItIsToldOnceAndTriedEachSecond) {
    capture.directory = "records";
    EXPECT_FALSE(station::OpenDayCapture(capture, kMidnight, Log()));
    station::KeepDayCapture(capture, kMidnight + 1000, Log());
    station::KeepDayCapture(capture, kMidnight + 2000, Log());
    EXPECT_FALSE(capture.taken.active);
    // Three attempts have failed by now, the opening and two upkeep calls, yet there is one line.
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "capture cannot be opened: records/2027-01-02.kiss: No such file or directory");
    std::filesystem::create_directory("records");
    // The directory exists now, but 2500 falls in the second already tried at 2000; 3000 begins
    // the next.
    station::KeepDayCapture(capture, kMidnight + 2500, Log());
    EXPECT_FALSE(capture.taken.active) << "within the same second nothing is tried";
    station::KeepDayCapture(capture, kMidnight + 3000, Log());
    EXPECT_TRUE(capture.taken.active);
    EXPECT_EQ(lines_.back(), "day's capture opened: records/2027-01-02.kiss");
}

}  // namespace
