// SPDX-License-Identifier: GPL-3.0-or-later
// quorven-archive's command line on a file of SQLite: its commands and
// their tables and plots as a consumer reads them, and its errors.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_command.h"
#include "support/capture_fixture.h"
#include "support/command_output.h"
#include "support/export_json.h"
#include "support/export_xml.h"

namespace {

const std::string kExamples = QUORVEN_EXAMPLES_DIR;

using ArchiveRun = command_output::CommandOutput;

ArchiveRun Archive(const std::vector<std::string>& arguments) {
    return command_output::RunCommand(archive::RunArchive, arguments);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string FileText(const std::string& name) {
    const std::vector<uint8_t> bytes = capture_fixture::ReadFileBytes(name);
    return std::string(bytes.begin(), bytes.end());
}

// Two passes of DOVE a day apart, stamped, each frame carrying channel 0.
std::string StampedPasses() {
    std::string description;
    const uint64_t noon = 1767268800000;  // 2026-01-01T12:00:00Z
    for (int pass = 0; pass < 2; ++pass) {
        for (int frame = 0; frame < 3; ++frame) {
            const uint64_t time = noon + static_cast<uint64_t>(pass) * 86400000 + static_cast<uint64_t>(frame) * 1500;
            char line[160];
            std::snprintf(line, sizeof line, "verbatim %02X %02X %02X %02X %02X %02X %02X %02X; command 09\n",
                          unsigned(time >> 56 & 0xFF), unsigned(time >> 48 & 0xFF), unsigned(time >> 40 & 0xFF),
                          unsigned(time >> 32 & 0xFF), unsigned(time >> 24 & 0xFF), unsigned(time >> 16 & 0xFF),
                          unsigned(time >> 8 & 0xFF), unsigned(time & 0xFF));
            description += line;
            std::snprintf(line, sizeof line, "frame DOVE-1>TLM-1; info 00 00 2A 40 00 %02X 01 10\n", 0x20 + pass * 8 + frame);
            description += line;
        }
    }
    return description;
}

class ArchiveCommand : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("QUORVEN_ARCHIVE");
        setenv("QUORVEN_STATION", "home", 1);
        capture_fixture::WriteFileBytes("passes.kiss", capture_fixture::CaptureBytes(StampedPasses()));
    }
    void TearDown() override { unsetenv("QUORVEN_STATION"); }

    // The demonstration pass and the two stamped passes in archive.sqlite.
    void ImportBoth() {
        const ArchiveRun run = Archive({"--archive", "archive.sqlite", "--config", kExamples, "import",
                                 kExamples + "/demo-pass.kiss", "passes.kiss"});
        ASSERT_EQ(run.status, 0) << run.err;
    }

    capture_fixture::ScratchDirectory scratch_;
};

TEST_F(ArchiveCommand, WrongCommandLinesAreRefusedWithTheReason) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "no command given"},
        {{"list"}, "unknown command list"},
        {{"import"}, "import needs at least one FILE"},
        {{"series", "30"}, "series needs --satellite NAME"},
        {{"series", "--satellite", "DOVE"}, "series needs one list of channels"},
        {{"passes", "extra"}, "passes takes no argument, not extra"},
        {{"export", "--csv", "--jsonl"}, "choose one table"},
        {{"passes", "--frames"}, "--frames is a CSV table of export"},
        {{"passes", "--svg", "x.svg"}, "--svg and --terminal draw the channels of series"},
        {{"import", "x.kiss", "-o", "out.csv"}, "import writes no table"},
        {{"passes", "--from", "tomorrow"}, "tomorrow is not a UTC time"},
        {{"passes", "--satellite"}, "option --satellite needs a value"},
        {{"passes", "--csv=yes"}, "option --csv takes no value"},
        {{"passes", "--bogus"}, "unknown option --bogus"},
        {{"passes", "--satellite", "SPUTNIK"}, "--satellite SPUTNIK is none of PACSAT"},
        {{"station"}, "station needs one NAME"},
        {{"station", "north", "--latitude", "91"}, "--latitude 91 is not a number of degrees"},
        {{"passes", "--role", "north"}, "--role describe a station"},
        {{"redecode", "extra"}, "redecode takes no argument"},
        {{"passes", "--listen", "127.0.0.1:8080"}, "--listen is for serve"},
        {{"serve", "extra"}, "serve takes no argument, not extra"},
        {{"serve", "--csv"}, "serve writes no table"},
    };
    for (const auto& [arguments, message] : cases) {
        const ArchiveRun run = Archive(arguments);
        EXPECT_EQ(run.status, archive::kExitUsage) << message;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists("x.svg"));

    // The help fits a terminal of 80 columns.
    const ArchiveRun help = Archive({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const std::string& line : Lines(help.out)) EXPECT_LE(line.size(), 79u) << line;
}

TEST_F(ArchiveCommand, ImportListsAndQueriesAsTheReadmeShows) {
    const ArchiveRun imported = Archive({"--archive", "archive.sqlite", "--config", kExamples, "import",
                                  kExamples + "/demo-pass.kiss", "passes.kiss"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.err.find("demo-pass.kiss: 529 frames, 529 new"), std::string::npos) << imported.err;
    EXPECT_NE(imported.err.find("passes.kiss: 6 frames, 6 new"), std::string::npos) << imported.err;

    // Timed passes first, by time; then the untimed ones.
    const ArchiveRun passes = Archive({"--archive", "archive.sqlite", "passes"});
    ASSERT_EQ(passes.status, 0) << passes.err;
    const std::vector<std::string> rows = Lines(passes.out);
    ASSERT_EQ(rows.size(), 7u) << passes.out;
    EXPECT_NE(rows[1].find("home         DOVE      2026-01-01T12:00:00.000Z 2026-01-01T12:00:03.000Z       3  passes.kiss"),
              std::string::npos)
        << rows[1];
    EXPECT_NE(rows[2].find("2026-01-02T12:00:00.000Z"), std::string::npos) << rows[2];
    EXPECT_NE(rows[3].find("DOVE      -"), std::string::npos) << rows[3];

    // A satellite's name in any case, as the export takes it.
    const ArchiveRun csv = Archive({"--archive", "archive.sqlite", "passes", "--satellite", "dove", "--from", "2026-01-02", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(Lines(csv.out), (std::vector<std::string>{
                                  "pass,station,satellite,first,last,frames,source",
                                  "6,home,DOVE,2026-01-02T12:00:00.000Z,2026-01-02T12:00:03.000Z,3,passes.kiss"}));

    // A series to CSV and JSON Lines, across the two passes.
    const ArchiveRun series = Archive({"--archive", "archive.sqlite", "series", "0", "--satellite", "DOVE"});
    ASSERT_EQ(series.status, 0) << series.err;
    const std::vector<std::string> points = Lines(series.out);
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(points[0], "time,satellite,channel,name,value,units");
    EXPECT_EQ(points[1], "2026-01-01T12:00:00.000Z,DOVE,0,Rx E/F Aud(W),0.787,Vpp");
    EXPECT_EQ(points[6].substr(0, 24), "2026-01-02T12:00:03.000Z");

    const ArchiveRun jsonl = Archive({"--archive", "archive.sqlite", "series", "Rx E/F Aud(W)", "--satellite", "DOVE",
                               "--jsonl", "--to", "2026-01-01"});
    ASSERT_EQ(jsonl.status, 0) << jsonl.err;
    const std::vector<std::string> objects = Lines(jsonl.out);
    ASSERT_EQ(objects.size(), 3u);
    export_json::Value value;
    std::string error;
    ASSERT_TRUE(export_json::Parse(objects[0], value, error)) << error;
    ASSERT_NE(value.Find("value"), nullptr);
    EXPECT_EQ(value.Find("value")->text, "0.787");

    // Every frame with its parts, and every reading.
    const ArchiveRun frames = Archive({"--archive", "archive.sqlite", "export", "--jsonl", "-o", "all.jsonl"});
    ASSERT_EQ(frames.status, 0) << frames.err;
    const std::vector<std::string> all = Lines(FileText("all.jsonl"));
    ASSERT_EQ(all.size(), 535u);
    int withStatus = 0, withClock = 0, withBroadcast = 0;
    for (const std::string& line : all) {
        ASSERT_TRUE(export_json::Parse(line, value, error)) << error << ": " << line;
        withStatus += value.Find("status") != nullptr;
        withClock += value.Find("spacecraftClock") != nullptr;
        withBroadcast += value.Find("broadcast") != nullptr;
    }
    EXPECT_EQ(withStatus, 22);
    EXPECT_EQ(withClock, 13);
    EXPECT_EQ(withBroadcast, 38);
    const ArchiveRun readings = Archive({"--archive", "archive.sqlite", "export", "--satellite", "DOVE"});
    ASSERT_EQ(readings.status, 0) << readings.err;
    EXPECT_EQ(Lines(readings.out)[0], "frame,time,station,satellite,channel,name,raw,value,units");
}

TEST_F(ArchiveCommand, EveryFormTheExportReadsIsImported) {
    const std::string first = capture_fixture::HexText(capture_fixture::FrameBytes("frame DOVE-1>TLM-1; info 00 00 2A 40 00 20 01 10"));
    const std::string second = capture_fixture::HexText(capture_fixture::FrameBytes("frame DOVE-1>TLM-1; info 00 00 2A 40 00 21 01 10"));
    const std::string satnogs = "2026-03-01 10:00:00|" + first + "\n2026-03-01 10:00:05|" + second + "\n";
    const std::string hex = "# two frames\n" + first + "\n" + second + "\n";
    capture_fixture::WriteFileBytes("frames.satnogs", std::vector<uint8_t>(satnogs.begin(), satnogs.end()));
    capture_fixture::WriteFileBytes("frames.hex", std::vector<uint8_t>(hex.begin(), hex.end()));
    const ArchiveRun imported =
        Archive({"--archive", "archive.sqlite", "--config", kExamples, "import", "frames.satnogs", "frames.hex"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.err.find("frames.satnogs: 2 frames, 2 new"), std::string::npos) << imported.err;
    EXPECT_NE(imported.err.find("frames.hex: 2 frames, 2 new"), std::string::npos) << imported.err;
    const ArchiveRun passes = Archive({"--archive", "archive.sqlite", "passes", "--csv"});
    EXPECT_EQ(Lines(passes.out), (std::vector<std::string>{
                                     "pass,station,satellite,first,last,frames,source",
                                     "1,home,DOVE,2026-03-01T10:00:00.000Z,2026-03-01T10:00:05.000Z,2,frames.satnogs",
                                     "2,home,DOVE,,,2,frames.hex"}));
    // A form named where the content cannot tell it.
    const ArchiveRun named = Archive({"--archive", "archive.sqlite", "--config", kExamples, "--format", "hex",
                                      "import", "frames.satnogs"});
    EXPECT_NE(named.status, 0);
    EXPECT_EQ(Archive({"--archive", "archive.sqlite", "--format", "morse", "import", "x"}).status,
              archive::kExitUsage);
}

TEST_F(ArchiveCommand, PlotsAcrossPassesForTheBrowserAndTheTerminal) {
    ImportBoth();
    const ArchiveRun svg = Archive({"--archive", "archive.sqlite", "series", "0,1", "--satellite", "DOVE", "--svg", "dove.svg"});
    ASSERT_EQ(svg.status, 0) << svg.err;
    EXPECT_EQ(svg.out, "");
    export_xml::Element root;
    std::string error;
    ASSERT_TRUE(export_xml::Parse(FileText("dove.svg"), root, error)) << error;
    EXPECT_EQ(root.name, "svg");
    EXPECT_GE(export_xml::FindAll(root, "polyline").size(), 2u);

    const ArchiveRun terminal = Archive({"--archive", "archive.sqlite", "series", "0", "--satellite", "DOVE", "--terminal"});
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    EXPECT_NE(terminal.out.find("DOVE 0 Rx E/F Aud(W)"), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("\xE2\xA0"), std::string::npos);  // braille cells U+28xx
}

TEST_F(ArchiveCommand, FailedRunsSayWhyAndLeaveNoHalfWrittenFile) {
    const ArchiveRun none = Archive({"--archive", "missing.sqlite", "passes"});
    EXPECT_EQ(none.status, archive::kExitFailure);
    EXPECT_NE(none.err.find("there is no archive"), std::string::npos) << none.err;
    EXPECT_FALSE(std::filesystem::exists("missing.sqlite"));
    // A libpq keyword string is no server location, and still no message shows its password.
    const ArchiveRun keywords = Archive({"--archive", "host=db user=north password=s3cr3t-word", "passes"});
    EXPECT_EQ(keywords.status, archive::kExitFailure);
    EXPECT_EQ(keywords.err.find("s3cr3t-word"), std::string::npos) << keywords.err;

    ImportBoth();
    const ArchiveRun unmatched = Archive({"--archive", "archive.sqlite", "series", "0,Nothing", "--satellite", "DOVE",
                                   "-o", "series.csv"});
    EXPECT_EQ(unmatched.status, archive::kExitFailure);
    EXPECT_NE(unmatched.err.find("no timed reading of DOVE channel \"Nothing\""), std::string::npos) << unmatched.err;
    EXPECT_FALSE(std::filesystem::exists("series.csv"));

    // One file of three fails: the others are stored, the run says so.
    capture_fixture::WriteFileBytes("noise.kiss", {0x55, 0xAA});
    const ArchiveRun partly = Archive({"--archive", "other.sqlite", "--config", kExamples, "import", "passes.kiss",
                                "noise.kiss", "nothere.kiss"});
    EXPECT_EQ(partly.status, archive::kExitFailure);
    EXPECT_NE(partly.err.find("quorven-archive: noise.kiss is none of the forms"), std::string::npos) << partly.err;
    EXPECT_NE(partly.err.find("cannot read nothere.kiss"), std::string::npos) << partly.err;
    EXPECT_NE(partly.err.find("2 of 3 files not imported"), std::string::npos) << partly.err;
    EXPECT_EQ(Lines(Archive({"--archive", "other.sqlite", "passes", "--csv"}).out).size(), 3u);

    const ArchiveRun notArchive = Archive({"--archive", "passes.kiss", "passes"});
    EXPECT_EQ(notArchive.status, archive::kExitFailure);
    EXPECT_NE(notArchive.err.find("passes.kiss"), std::string::npos) << notArchive.err;
}

TEST_F(ArchiveCommand, TheArchiveIsNamedByOptionVariableOrDataHome) {
    setenv("XDG_DATA_HOME", (std::filesystem::current_path() / "data").c_str(), 1);
    ASSERT_EQ(Archive({"--config", kExamples, "import", "passes.kiss"}).status, 0);
    EXPECT_TRUE(std::filesystem::exists("data/quorven/archive.sqlite"));

    setenv("QUORVEN_ARCHIVE", "named.sqlite", 1);
    ASSERT_EQ(Archive({"--config", kExamples, "import", "passes.kiss"}).status, 0);
    EXPECT_TRUE(std::filesystem::exists("named.sqlite"));
    // The option wins over the variable.
    const ArchiveRun run = Archive({"--archive", "data/quorven/archive.sqlite", "passes", "--csv"});
    EXPECT_EQ(Lines(run.out).size(), 3u) << run.err;
    unsetenv("QUORVEN_ARCHIVE");
    unsetenv("XDG_DATA_HOME");
}

}  // namespace

namespace {

TEST_F(ArchiveCommand, ServeHandsAnArchiveItCouldOpenReadOnlyToTheWebView) {
    ImportBoth();
    std::vector<archive::ServeRequest> asked;
    const archive::ServeCommand serve = [&](const archive::ServeRequest& request, std::FILE*) {
        asked.push_back(request);
        return 0;
    };
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(archive::RunArchive({"--archive", "archive.sqlite", "serve"}, out, err, serve), 0);
    EXPECT_EQ(archive::RunArchive({"--archive", "archive.sqlite", "serve", "--listen", "[::1]:9000"}, out, err, serve),
              0);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].listen, "127.0.0.1:8080");
    EXPECT_EQ(asked[0].location, (std::filesystem::current_path() / "archive.sqlite").string());
    EXPECT_EQ(asked[1].listen, "[::1]:9000");

    // Told before anything listens: no archive, or a file that is none.
    EXPECT_EQ(archive::RunArchive({"--archive", "absent.sqlite", "serve"}, out, err, serve), archive::kExitFailure);
    EXPECT_FALSE(std::filesystem::exists("absent.sqlite"));
    EXPECT_EQ(archive::RunArchive({"--archive", "passes.kiss", "serve"}, out, err, serve), archive::kExitFailure);
    EXPECT_EQ(asked.size(), 2u);
    std::fclose(out);
    std::fclose(err);

    const ArchiveRun without = Archive({"--archive", "archive.sqlite", "serve"});
    EXPECT_EQ(without.status, archive::kExitUsage);
    EXPECT_NE(without.err.find("built without its web view"), std::string::npos) << without.err;
}

}  // namespace
