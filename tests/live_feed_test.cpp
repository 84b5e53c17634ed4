// SPDX-License-Identifier: GPL-3.0-or-later
// The live page's watch over an archive that another connection writes:
// a new edition for each change and none while nothing changes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "archive/archive_command.h"
#include "archive/archive_location.h"
#include "support/capture_fixture.h"
#include "support/command_output.h"
#include "web/live_feed.h"

namespace {

using namespace std::chrono_literals;

void Import(const std::string& description, const char* station) {
    capture_fixture::WriteFileBytes("frames.kiss", capture_fixture::CaptureBytes(description));
    const command_output::CommandOutput run = command_output::RunCommand(
        archive::RunArchive,
        {"--quiet", "--archive", "archive.sqlite", "--station", station, "import", "frames.kiss"});
    ASSERT_EQ(run.status, 0) << run.err;
}

TEST(LiveFeed, EachReceptionArchivedMakesOneEditionForEveryFollower) {
    capture_fixture::ScratchDirectory scratch;
    for (const char* satellite : {"DOVE", "WEBER"}) {
        std::filesystem::copy_file(std::string(QUORVEN_EXAMPLES_DIR) + "/" + satellite, satellite);
    }
    Import("frame DOVE-1>TLM-1; info 00 00 2A 40 00 20\n", "north");
    web::LiveFeed feed([] { return archive::OpenLocation("archive.sqlite", {}, archive::Access::ReadOnly); });

    const web::LiveFeed::Edition first = feed.After(0, 5s);
    ASSERT_EQ(first.number, 1u);
    EXPECT_NE(first.fragment.find("data-satellite=\"DOVE\""), std::string::npos);
    // Nothing new: the wait ends with the same edition.
    EXPECT_EQ(feed.After(1, 3 * web::kLiveLook).number, 1u);

    const std::string weber =
        capture_fixture::StampFrame(1767268800000) + "\nframe WEBER-1>CQ; info \"<b>hello</b>\"\n";
    Import(weber, "south");
    const web::LiveFeed::Edition second = feed.After(1, 5s);
    ASSERT_EQ(second.number, 2u);
    EXPECT_NE(second.fragment.find("data-satellite=\"WEBER\""), std::string::npos);
    EXPECT_NE(second.fragment.find("<td>south</td>"), std::string::npos);

    // Another station's reception of the frame, which the archive holds
    // already, is news too.
    Import(weber, "west");
    const web::LiveFeed::Edition third = feed.After(2, 5s);
    ASSERT_EQ(third.number, 3u);
    EXPECT_NE(third.fragment.find("<td>west</td>"), std::string::npos);
    const std::unique_ptr<archive::Database> reader = archive::OpenLocation("archive.sqlite");
    EXPECT_EQ(archive::IntegerOf(reader->Query("SELECT count(*) FROM frames").at(0).at(0)), 2);

    feed.Stop();
    EXPECT_TRUE(feed.Stopped());
    EXPECT_EQ(feed.After(3, 10s).number, 3u);
}

}  // namespace
