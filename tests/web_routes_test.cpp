// SPDX-License-Identifier: GPL-3.0-or-later
// The web view's answers on a small archive of SQLite, read through a
// read-only connection as the server reads it: the pages and their
// refusals, hostile frame texts as text, and the JSON as the tables write it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/archive_command.h"
#include "archive/archive_location.h"
#include "support/capture_fixture.h"
#include "support/command_output.h"
#include "web/web_routes.h"

namespace {

// Builds a one-pass archive on disk from a described capture and checks the answers the web view
// gives from it. SetUp runs the whole chain in order: description to capture bytes, import by the
// archive command, then a read-only connection to the result. Get hands a path and parameters
// straight to web::AnswerRequest with that connection, so no server or socket takes part. The
// tests share three frames, numbered 1 to 3, and the equation file copied beside the archive.
const std::string kExamples = QUORVEN_EXAMPLES_DIR;
// In milliseconds, so kNoon + 1500 is 12:00:01.5.
constexpr uint64_t kNoon = 1767268800000;  // 2026-01-01T12:00:00Z

class WebRoutes : public testing::Test {
  protected:
    void SetUp() override {
        // The environment belongs to the whole process, so TearDown takes the variable out again
        // before another test can see it.
        setenv("QUORVEN_STATION", "north", 1);
        std::string description;
        // Two DOVE telemetry frames, then a broadcast line of markup.
        description +=
            capture_fixture::StampFrame(kNoon) + "\nframe DOVE-1>TLM-1; info 00 00 2A 40 00 20 01 10\n";
        description +=
            capture_fixture::StampFrame(kNoon + 1500) + "\nframe DOVE-1>TLM-1; info 00 00 2A 40 00 28\n";
        // The doubled backslash leaves \r for the description reader, which turns it into the
        // carriage return ending the line.
        description += capture_fixture::StampFrame(kNoon + 3000) +
                       "\nframe DOVE-1>LSTAT; info \"<script>x()</script></td><img src=x onerror=y()>\\r\"\n";
        capture_fixture::WriteFileBytes("pass.kiss", capture_fixture::CaptureBytes(description));
        std::filesystem::copy_file(kExamples + "/DOVE", "DOVE");
        const command_output::CommandOutput run = command_output::RunCommand(
            archive::RunArchive, {"--quiet", "--archive", "archive.sqlite", "import", "pass.kiss"});
        // A fatal failure in SetUp keeps the test body from running, so Get never dereferences an
        // empty database_.
        ASSERT_EQ(run.status, 0) << run.err;
        database_ = archive::OpenLocation("archive.sqlite", {}, archive::Access::ReadOnly);
    }
    void TearDown() override { unsetenv("QUORVEN_STATION"); }

    web::Answer Get(const std::string& path, const web::Parameters& parameters = {}) {
        return web::AnswerRequest(path, parameters, *database_);
    }

    // Declared before database_ and therefore destroyed after it: the connection is closed before
    // the scratch directory's destructor runs.
    capture_fixture::ScratchDirectory scratch_;
    std::unique_ptr<archive::Database> database_;
};

bool Holds(const web::Answer& answer, const std::string& text) {
    return answer.body.find(text) != std::string::npos;
}

TEST_F(WebRoutes, APassPageIsThePageTheChainDrewWithItsTextsEscaped) {
    // With no frame parameter the page shows the state after the last frame, here 3 of 3.
    const web::Answer last = Get("/pass/1");
    ASSERT_EQ(last.status, 200) << last.body;
    EXPECT_TRUE(Holds(last, "frame 3 of 3"));
    EXPECT_TRUE(
        Holds(last, "LSTAT: &lt;script&gt;x()&lt;/script&gt;&lt;/td&gt;&lt;img src=x onerror=y()&gt;"));
    // Finding the escaped form isn't enough, because the raw text could appear elsewhere on the
    // page as well. The three negative checks rule that out.
    EXPECT_FALSE(Holds(last, "<script>x()"));
    EXPECT_FALSE(Holds(last, "<img"));
    EXPECT_FALSE(Holds(last, "</td><img"));
    // The satellite's name on row 1 and the main loop's hint on row 25.
    EXPECT_TRUE(Holds(last, "DOVE </span>\n"));
    EXPECT_TRUE(Holds(last, "R = Menu"));

    // At frame 1 the broadcast line hasn't arrived yet, so its text must be absent. There is no
    // earlier frame either, so "previous" is plain text rather than a link.
    const web::Answer first = Get("/pass/1", {{"frame", "1"}});
    ASSERT_EQ(first.status, 200);
    EXPECT_FALSE(Holds(first, "LSTAT:"));
    EXPECT_TRUE(Holds(first, "href=\"/pass/1?frame=2\">next"));
    EXPECT_TRUE(Holds(first, "<span class=\"off\">previous</span>"));
}

TEST_F(WebRoutes, RequestsBeyondWhatIsHeldOrAllowedAreRefused) {
    // Each case gives path, parameters, status and a piece of the reason. Values that are
    // malformed, out of range or lacking a companion get 400; things the archive or the site
    // doesn't hold get 404.
    const std::tuple<std::string, web::Parameters, int, const char*> cases[] = {
        {"/pass/1", {{"frame", "0"}}, 400, "frame 0 is not a number from 1 to 3"},
        {"/pass/1", {{"frame", "4"}}, 400, "frame 4 is not a number from 1 to 3"},
        {"/pass/2", {}, 404, "holds no pass 2"},
        {"/pass/..%2Fetc", {}, 404, "holds no pass"},
        {"/", {{"from", "<b>"}}, 400, "&lt;b&gt; is not a UTC time"},
        {"/", {{"limit", "501"}}, 400, "limit 501 is not a number from 1 to 500"},
        {"/plot", {{"channels", "30"}}, 400, "a satellite is needed"},
        {"/plot", {{"satellite", "DOVE"}, {"channels", "nothing"}}, 404, "no timed reading of DOVE channel"},
        {"/api/frames", {{"limit", "1001"}}, 400, "limit 1001 is not a number from 1 to 1000"},
        {"/nowhere", {}, 404, "There is no page /nowhere."},
    };
    for (const auto& [path, parameters, status, reason] : cases) {
        const web::Answer answer = Get(path, parameters);
        EXPECT_EQ(answer.status, status) << path;
        EXPECT_TRUE(Holds(answer, reason)) << path << ": " << answer.body;
    }
}

TEST_F(WebRoutes, TheJsonHoldsTheObjectsOfTheJsonLinesTables) {
    const command_output::CommandOutput lines =
        command_output::RunCommand(archive::RunArchive, {"--archive", "archive.sqlite", "passes", "--jsonl"});
    // Takes the first line only. The body must equal that one object in brackets, which also
    // proves that the archive holds a single pass.
    std::string line = lines.out.substr(0, lines.out.find('\n'));
    const web::Answer passes = Get("/api/passes");
    EXPECT_EQ(passes.type, "application/json; charset=utf-8");
    EXPECT_EQ(passes.body, "[" + line + "]\n");

    // A limit of 2 keeps the first two frames, not the latest two.
    const web::Answer frames = Get("/api/frames", {{"limit", "2"}});
    EXPECT_TRUE(Holds(frames, "{\"frame\":1,"));
    EXPECT_TRUE(Holds(frames, "{\"frame\":2,"));
    EXPECT_FALSE(Holds(frames, "{\"frame\":3,"));

    const web::Answer series = Get("/api/series", {{"satellite", "DOVE"}, {"channels", "0"}});
    ASSERT_EQ(series.status, 200) << series.body;
    EXPECT_TRUE(Holds(series, "\"time\":\"2026-01-01T12:00:00.000Z\",\"satellite\":\"DOVE\",\"channel\":0"));
    const web::Answer plot = Get("/plot", {{"satellite", "DOVE"}, {"channels", "0"}});
    EXPECT_TRUE(Holds(plot, "<polyline class=\"series\""));
    // The drawing sits inside an HTML page, where an XML declaration would be out of place.
    EXPECT_FALSE(Holds(plot, "<?xml"));
}

TEST_F(WebRoutes, TheServersConnectionCannotChangeTheArchive) {
    EXPECT_THROW(database_->Query("DELETE FROM frames"), exporter::Failure);
    // SQLite normally creates a missing file on opening, so the test checks both that the call
    // fails and that no empty archive is left behind.
    EXPECT_THROW(archive::OpenLocation("absent.sqlite", {}, archive::Access::ReadOnly),
                 exporter::Failure);
    EXPECT_FALSE(std::filesystem::exists("absent.sqlite"));
}

TEST_F(WebRoutes, APassWhoseEquationFileIsGoneSaysWhereTheProgramWouldHaveStopped) {
    // Removed after the import, so the archive still holds the frames and only drawing the page
    // misses the file. The answer stays 200 and explains itself in the text.
    std::filesystem::remove("DOVE");
    const web::Answer answer = Get("/pass/1");
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(Holds(answer, "Frame 1 names DOVE, whose equation file this server cannot open"));
}

}  // namespace
