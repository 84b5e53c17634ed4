// SPDX-License-Identifier: GPL-3.0-or-later
// The archive on both engines, each real: a file of SQLite in a scratch
// directory and a PostgreSQL server of the test's own. What is stored is
// checked against the export's decoding of the same frames.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_import.h"
#include "archive/archive_location.h"
#include "archive/archive_queries.h"
#include "archive/archive_redecode.h"
#include "archive/archive_schema.h"
#include "archive/archive_stations.h"
#include "archive/archive_writer.h"
#include "archive/database.h"
#include "export/frame_source.h"
#include "export/pass_decoder.h"
#include "export/table_output.h"
#include "link/frame_assembly.h"
#include "platform/runtime.h"
#include "support/capture_fixture.h"
#include "support/postgres_server.h"
#include "telemetry/status_bytes.h"

namespace {

using archive::Engine;
using archive::IntegerOf;
using archive::TextOf;
using capture_fixture::StampFrame;

const std::string kDemoPass = std::string(QUORVEN_EXAMPLES_DIR) + "/demo-pass.kiss";

// A DOVE telemetry frame with channel 0 (Rx E/F Aud(W), 0.0246 a count) at
// `raw`, its last byte (channel 1's high byte) `last`.
std::string DoveTelemetry(int raw, int last = 0x10) {
    char frame[96];
    std::snprintf(frame, sizeof frame, "frame DOVE-1>TLM-1; info 00 00 2A 40 00 %02X 01 %02X\n", raw, last);
    return frame;
}

void WriteCapture(const std::string& name, const std::string& description) {
    capture_fixture::WriteFileBytes(name, capture_fixture::CaptureBytes(description));
}

// The frames of a capture as the de-framer delivers them, untouched.
std::vector<std::vector<uint8_t>> DeframedFrames(const std::string& path) {
    std::vector<std::vector<uint8_t>> frames;
    platform::Stream* stream = nullptr;
    if (!platform::OpenStream(stream, path.c_str(), "rb")) return frames;
    uint8_t buffer[serial::kFrameBufferSize];
    serial::KissDeframer deframer{buffer};
    for (int16_t n = serial::ReadFileFrame(deframer, stream); n >= 0; n = serial::ReadFileFrame(deframer, stream)) {
        frames.emplace_back(buffer, buffer + n);
    }
    platform::CloseStream(stream);
    return frames;
}

std::vector<exporter::FrameRecord> ExportRecords(const std::string& path) {
    std::vector<exporter::FrameRecord> records;
    const std::unique_ptr<exporter::FrameSource> source =
        exporter::OpenFrameSource(path, exporter::InputFormat::Automatic);
    exporter::DecodePass(*source, [&](const exporter::FrameRecord& record) { records.push_back(record); });
    return records;
}

std::string EngineName(const testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
}

class ArchiveStore : public testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        setenv("QUORVEN_SATELLITES", QUORVEN_EXAMPLES_DIR, 1);
        if (GetParam() == Engine::Sqlite) {
            location_ = (std::filesystem::current_path() / "archive.sqlite").string();
        } else {
            std::string why;
            const std::optional<std::string> url = postgres_server::FreshDatabase(why);
            if (!url) GTEST_SKIP() << why;
            location_ = *url;
        }
        Open();
    }
    void TearDown() override { unsetenv("QUORVEN_SATELLITES"); }

    void Open() {
        database_ = archive::OpenLocation(location_);
        archive::PrepareSchema(*database_, location_);
    }

    archive::ImportResult Import(const std::string& path, const std::string& station = "home") {
        return archive::ImportFile(*database_, path, exporter::InputFormat::Automatic, path, station, nullptr);
    }

    int64_t Count(const std::string& sql, const archive::Values& values = {}) {
        return IntegerOf(database_->Query(sql, values).at(0).at(0));
    }

    capture_fixture::ScratchDirectory scratch_;
    std::string location_;
    std::unique_ptr<archive::Database> database_;
};

TEST_P(ArchiveStore, DemoPassIsStoredAsTheExportDecodesIt) {
    const archive::ImportResult result = Import(kDemoPass);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.frames, 529);
    EXPECT_EQ(result.stored, 529);

    // One pass for each satellite heard in turn.
    const std::vector<archive::Row> passes = database_->Query(
        "SELECT p.satellite, p.frames, s.name, p.source FROM passes p JOIN stations s ON s.id = p.station_id"
        " ORDER BY p.id");
    std::vector<std::pair<std::string, int64_t>> seen;
    for (const archive::Row& row : passes) {
        seen.emplace_back(TextOf(row[0]), IntegerOf(row[1]));
        EXPECT_EQ(TextOf(row[2]), "home");
        EXPECT_EQ(TextOf(row[3]), "demo-pass.kiss");
    }
    const std::vector<std::pair<std::string, int64_t>> expected{
        {"DOVE", 84}, {"WEBER", 68}, {"PACSAT", 209}, {"LUSAT", 168}};
    EXPECT_EQ(seen, expected);

    // Every frame: the bytes as received, and what its display made of it.
    const std::vector<std::vector<uint8_t>> received = DeframedFrames(kDemoPass);
    const std::vector<exporter::FrameRecord> records = ExportRecords(kDemoPass);
    ASSERT_EQ(records.size(), 529u);
    const std::vector<archive::Row> frames =
        database_->Query("SELECT id, bytes, header, kind, satellite FROM frames ORDER BY id");
    ASSERT_EQ(frames.size(), 529u);
    int64_t statusFrames = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const exporter::FrameRecord& record = records[i];
        SCOPED_TRACE("frame " + std::to_string(record.number));
        EXPECT_EQ(std::get<archive::Blob>(frames[i][1]).bytes, received[i]);
        EXPECT_EQ(TextOf(frames[i][2]), record.header);
        EXPECT_EQ(TextOf(frames[i][3]), exporter::KindName(record.kind));
        EXPECT_EQ(TextOf(frames[i][4]), exporter::SatelliteName(record.satellite));
        const std::vector<archive::Row> readings = database_->Query(
            "SELECT c.channel, r.raw, r.value, c.name, c.units FROM readings r JOIN channels c ON c.id = r.channel_id"
            " WHERE r.frame_id = $1 ORDER BY r.place",
            {frames[i][0]});
        ASSERT_EQ(readings.size(), record.channels.size());
        for (size_t r = 0; r < readings.size(); ++r) {
            EXPECT_EQ(IntegerOf(readings[r][0]), record.channels[r].channel);
            EXPECT_EQ(IntegerOf(readings[r][1]), record.channels[r].raw);
            EXPECT_EQ(static_cast<float>(archive::RealOf(readings[r][2])), record.channels[r].value);
            EXPECT_EQ(TextOf(readings[r][3]), record.channels[r].name);
            EXPECT_EQ(TextOf(readings[r][4]), record.channels[r].units);
        }
        if (record.status.form != telemetry::StatusForm::None) {
            ++statusFrames;
            char line[160] = "";
            telemetry::FormatStatusLine(record.status, line, sizeof line);
            EXPECT_EQ(TextOf(database_->Query("SELECT value FROM status_fields WHERE frame_id = $1 AND place = 0",
                                              {frames[i][0]})
                                 .at(0)
                                 .at(0)),
                      exporter::ScreenText(line));
        }
        if (!record.broadcast.empty()) {
            EXPECT_EQ(TextOf(database_->Query("SELECT text FROM broadcasts WHERE frame_id = $1", {frames[i][0]})
                                 .at(0)
                                 .at(0)),
                      record.broadcast);
        }
        EXPECT_EQ(Count("SELECT count(*) FROM clocks WHERE frame_id = $1", {frames[i][0]}),
                  record.clock == exporter::ClockKnown::None ? 0 : 1);
    }
    EXPECT_GT(statusFrames, 0);
    EXPECT_EQ(Count("SELECT count(*) FROM readings"), 4560);

    // The same file again adds nothing, not even an empty pass.
    const archive::ImportResult again = Import(kDemoPass);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.frames, 529);
    EXPECT_EQ(again.stored, 0);
    EXPECT_EQ(Count("SELECT count(*) FROM frames"), 529);
    EXPECT_EQ(Count("SELECT count(*) FROM passes"), 4);
}

TEST_P(ArchiveStore, AFrameIsOneTransmissionAndEachStationsReceptionOfItIsKept) {
    const std::string timed = StampFrame(1767225600000) + DoveTelemetry(0x20) + StampFrame(1767225601500) +
                              DoveTelemetry(0x21);
    const std::string untimed = DoveTelemetry(0x20) + DoveTelemetry(0x21);
    std::filesystem::create_directory("other");
    WriteCapture("timed.kiss", timed);
    WriteCapture("timed-copy.kiss", timed);
    // South's clock runs 2 s behind north's: the same two transmissions.
    WriteCapture("south.kiss", StampFrame(1767225598000) + DoveTelemetry(0x20) + StampFrame(1767225599500) +
                                   DoveTelemetry(0x21));
    WriteCapture("later.kiss", StampFrame(1767225700000) + DoveTelemetry(0x20));
    WriteCapture("untimed.kiss", untimed);
    WriteCapture("other/untimed.kiss", untimed);
    WriteCapture("untimed-copy.kiss", untimed);
    // Heard twice in one moment: two transmissions, not one.
    WriteCapture("twice.kiss", StampFrame(1767226000000) + DoveTelemetry(0x30) + StampFrame(1767226000000) +
                                   DoveTelemetry(0x30));
    // One satellite, one millisecond, other bytes: two transmissions.
    WriteCapture("moment.kiss", StampFrame(1767227000000) + DoveTelemetry(0x40) + StampFrame(1767227000000) +
                                    DoveTelemetry(0x41));
    // And a frame that differs from one of them in its last byte alone.
    WriteCapture("last-byte.kiss", StampFrame(1767227000000) + DoveTelemetry(0x40, 0x11));

    struct Case {
        const char* file;
        const char* station;
        int64_t stored;
        int64_t heardElsewhere;
        int64_t otherForm;
    };
    const Case cases[] = {
        {"timed.kiss", "north", 2, 0, 0},
        {"timed.kiss", "north", 0, 0, 0},          // imported again
        {"timed-copy.kiss", "north", 0, 0, 2},     // the same reception in another file
        {"timed-copy.kiss", "away", 0, 2, 0},      // heard by another station at the same moment
        {"south.kiss", "south", 0, 2, 0},          // and by one whose clock is off by seconds
        {"later.kiss", "north", 1, 0, 0},          // the same bytes at another time
        {"untimed.kiss", "north", 2, 0, 0},
        {"other/untimed.kiss", "north", 0, 0, 0},  // the same file's name, elsewhere
        {"untimed-copy.kiss", "north", 2, 0, 0},   // no time to tell: another file's frames are its own
        {"untimed.kiss", "away", 2, 0, 0},         // and so are another station's
        {"twice.kiss", "north", 2, 0, 0},
        {"twice.kiss", "away", 0, 2, 0},
        {"moment.kiss", "north", 2, 0, 0},
        {"moment.kiss", "away", 0, 2, 0},
        {"last-byte.kiss", "north", 1, 0, 0},
        {"last-byte.kiss", "away", 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " from " + c.station);
        const archive::ImportResult result = Import(c.file, c.station);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.stored, c.stored);
        EXPECT_EQ(result.heardElsewhere, c.heardElsewhere);
        EXPECT_EQ(result.otherForm, c.otherForm);
    }
    EXPECT_EQ(Count("SELECT count(*) FROM frames"), 14);
    EXPECT_EQ(Count("SELECT count(*) FROM receptions"), 23);
    // No pass is kept for an import that stored no reception, and every
    // station that heard a frame has it in a pass of its own.
    EXPECT_EQ(Count("SELECT count(*) FROM passes WHERE frames = 0"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM passes p JOIN stations s ON s.id = p.station_id WHERE s.name = 'south'"), 1);
    EXPECT_EQ(Count("SELECT sum(frames) FROM passes p JOIN stations s ON s.id = p.station_id WHERE s.name = 'away'"), 9);

    // Each transmission's reading once in a series, whoever heard it.
    archive::Selection selection;
    selection.satellite = "DOVE";
    selection.toMs = 1767225650000;
    std::string unmatched;
    const std::vector<exporter::PlotSeries> series = archive::ReadSeries(*database_, {"0"}, selection, unmatched);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].points.size(), 2u);
    selection.station = "south";
    EXPECT_EQ(archive::ReadSeries(*database_, {"0"}, selection, unmatched).at(0).points.size(), 2u);
}

TEST_P(ArchiveStore, TheSameReceptionInACoarserFormIsOneAndKeepsTheFinerTime) {
    // A station's own capture with its stamps, and the SatNOGS lines of
    // the same frames in whole seconds, in either order.
    const std::vector<uint8_t> first = capture_fixture::FrameBytes(DoveTelemetry(0x20));
    const std::vector<uint8_t> second = capture_fixture::FrameBytes(DoveTelemetry(0x21));
    const std::string lines = "2026-01-01 00:00:00|" + capture_fixture::HexText(first) + "\n2026-01-01 00:00:01|" + capture_fixture::HexText(second) + "\n";
    capture_fixture::WriteFileBytes("pass.satnogs", std::vector<uint8_t>(lines.begin(), lines.end()));
    WriteCapture("pass.kiss", StampFrame(1767225600250) + DoveTelemetry(0x20) + StampFrame(1767225601750) +
                                  DoveTelemetry(0x21));

    for (const auto& order : {std::pair{"pass.satnogs", "pass.kiss"}, std::pair{"pass.kiss", "pass.satnogs"}}) {
        SCOPED_TRACE(std::string(order.first) + " first");
        database_->Query("DELETE FROM readings");
        for (const char* table : {"receptions", "passes", "frames"}) database_->Query(std::string("DELETE FROM ") + table);
        const archive::ImportResult coarse = Import(order.first);
        const archive::ImportResult fine = Import(order.second);
        ASSERT_TRUE(coarse.ok && fine.ok) << coarse.error << fine.error;
        EXPECT_EQ(coarse.stored, 2);
        EXPECT_EQ(fine.stored, 0);
        EXPECT_EQ(fine.otherForm, 2);
        EXPECT_EQ(Count("SELECT count(*) FROM receptions"), 2);
        const std::vector<archive::Row> times =
            database_->Query("SELECT f.time_ms, e.time_ms, e.resolution_ms FROM frames f"
                             " JOIN receptions e ON e.frame_id = f.id ORDER BY f.time_ms");
        ASSERT_EQ(times.size(), 2u);
        EXPECT_EQ(IntegerOf(times[0][0]), 1767225600250);
        EXPECT_EQ(IntegerOf(times[0][1]), 1767225600250);
        EXPECT_EQ(IntegerOf(times[0][2]), 1);
        EXPECT_EQ(IntegerOf(times[1][0]), 1767225601750);
        EXPECT_EQ(Count("SELECT count(*) FROM readings WHERE time_ms IN (1767225600250, 1767225601750)"), 4);
    }
}

TEST_P(ArchiveStore, EveryReadingStatusFieldAndPowerLineIsKeptAsTheExportWritesIt) {
    // A channel twice in one frame, a channel 13 beside a CR, and status
    // bytes of 16 and more.
    WriteCapture("parts.kiss", StampFrame(1767225600000) + "frame DOVE-1>TLM-1; info 00 00 00 00 05 01 05 02\n" +
                                   StampFrame(1767225601000) + "frame PACSAT-1>STATUS; info " +
                                   "1F 12 3C 1F 12 3C 1F 12 3C 1F 12 3C 1F 12 3C 1F 12 3C 1F 12 3C 1F 12 3C\n" +
                                   StampFrame(1767225602000) + "frame PACSAT-1>TLM-1; info 00 00 00 00 2E 80 1E 81\n");
    const archive::ImportResult result = Import("parts.kiss");
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<exporter::FrameRecord> records = ExportRecords("parts.kiss");
    ASSERT_EQ(records.size(), 3u);

    // The repeated channel: both readings, in the frame's order.
    ASSERT_EQ(records[0].channels.size(), 2u);
    const std::vector<archive::Row> readings = database_->Query(
        "SELECT c.channel, r.raw FROM readings r JOIN channels c ON c.id = r.channel_id ORDER BY r.frame_id, r.place");
    ASSERT_GE(readings.size(), 2u);
    EXPECT_EQ(IntegerOf(readings[0][0]), 5);
    EXPECT_EQ(IntegerOf(readings[0][1]), 1);
    EXPECT_EQ(IntegerOf(readings[1][1]), 2);

    // The status fields as the export names them, numbers as numbers.
    const std::vector<exporter::StatusField> fields = exporter::StatusFieldList(records[1].status);
    const std::vector<archive::Row> status =
        database_->Query("SELECT name, value, number FROM status_fields ORDER BY place");
    ASSERT_EQ(status.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(TextOf(status[i][0]), fields[i].name);
        EXPECT_EQ(TextOf(status[i][1]), fields[i].text);
        EXPECT_EQ(archive::IsNull(status[i][2]), !fields[i].number) << fields[i].name;
    }
    ASSERT_EQ(fields[3].name, "PWRC");
    EXPECT_GT(fields[3].text.size(), 3u) << "no PWRC byte of 16 or more";

    // The power line of a frame that carries channel 46.
    ASSERT_TRUE(records[2].hasPower);
    const std::vector<archive::Row> power = database_->Query("SELECT array_c, ifb FROM power_lines");
    ASSERT_EQ(power.size(), 1u);
    EXPECT_EQ(static_cast<float>(archive::RealOf(power[0][0])), records[2].power.arrayC);
    EXPECT_EQ(static_cast<float>(archive::RealOf(power[0][1])), records[2].power.ifb);
}

TEST_P(ArchiveStore, TextsWithCopysOwnMarksReadBackExactly) {
    // COPY's text form gives the backslash, tab, line feed and carriage
    // return meanings of their own, and \N stands for none: a file's name
    // and a broadcast line carrying them must come back as they were.
    std::string info;
    for (const char c : std::string("I P:0x2B03 \\N o:0 \\\\x l:18813 f:18813, st:1\t\\\r")) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<uint8_t>(c));
        info += hex;
    }
    const std::string name = "odd\tname\\N with\nlines\r\\\\x.kiss";
    WriteCapture(name, StampFrame(1767225605000) + "frame WEBER-1>LSTAT; info " + info + "\n");
    const archive::ImportResult result = Import(name);
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<exporter::FrameRecord> records = ExportRecords(name);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_NE(records[0].broadcast.find('\\'), std::string::npos) << "the line lost its backslashes";
    // The line's control characters are stored as the screen shows them,
    // its backslashes as they are; the file's name is stored raw.
    EXPECT_EQ(TextOf(database_->Query("SELECT text FROM broadcasts").at(0).at(0)),
              exporter::ScreenText(records[0].broadcast));
    EXPECT_EQ(TextOf(database_->Query("SELECT source FROM receptions").at(0).at(0)), name);
    EXPECT_EQ(TextOf(database_->Query("SELECT source FROM passes").at(0).at(0)), name);
    const std::vector<std::vector<uint8_t>> frames = DeframedFrames(name);
    ASSERT_EQ(frames.size(), 1u);
    const archive::Value bytes = database_->Query("SELECT bytes FROM frames").at(0).at(0);
    ASSERT_TRUE(std::holds_alternative<archive::Blob>(bytes));
    EXPECT_EQ(std::get<archive::Blob>(bytes).bytes, frames[0]);

    if (GetParam() == Engine::Sqlite) {
        EXPECT_THROW(database_->Copy("stations (name)", "x\n"), exporter::Failure);
        return;
    }
    // Every mark in raw text, none and a blob, straight through COPY.
    database_->Query("CREATE TEMPORARY TABLE marks (n INTEGER, t TEXT, b BYTEA)");
    const std::vector<std::string> texts{"tab\there", "line\nfeed", "carriage\rreturn", "back\\slash", "\\N",
                                         "\\\\x00", "", "all\t\\\n\r\\N\\t"};
    std::string rows;
    for (size_t i = 0; i < texts.size(); ++i) {
        archive::AppendCopyRow(rows, {static_cast<int64_t>(i), texts[i], archive::Blob{{0x5C, 0x09, 0x0A, 0x00}}});
    }
    archive::AppendCopyRow(rows, {int64_t{99}, archive::Value{}, archive::Value{}});
    database_->Copy("marks (n, t, b)", rows);
    const std::vector<archive::Row> back = database_->Query("SELECT t, b FROM marks ORDER BY n");
    ASSERT_EQ(back.size(), texts.size() + 1);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(TextOf(back[i][0]), texts[i]) << i;
        EXPECT_EQ(std::get<archive::Blob>(back[i][1]).bytes, (std::vector<uint8_t>{0x5C, 0x09, 0x0A, 0x00}));
    }
    EXPECT_TRUE(archive::IsNull(back.back()[0]));
    EXPECT_TRUE(archive::IsNull(back.back()[1]));
    // A row COPY cannot take fails the call and leaves the connection to use.
    EXPECT_THROW(database_->Copy("marks (n, t, b)", "not a number\tx\t\\N\n"), exporter::Failure);
    EXPECT_EQ(Count("SELECT count(*) FROM marks"), static_cast<int64_t>(texts.size() + 1));
}

TEST_P(ArchiveStore, RedecodeAppliesACorrectedEquationAndPassesOverWhatIsCurrent) {
    std::filesystem::create_directory("config");
    std::filesystem::copy_file(std::string(QUORVEN_EXAMPLES_DIR) + "/DOVE", "config/DOVE");
    setenv("QUORVEN_SATELLITES", (std::filesystem::current_path() / "config").c_str(), 1);
    WriteCapture("dove.kiss", StampFrame(1767225600000) + DoveTelemetry(0x20) + StampFrame(1767225601000) +
                                  DoveTelemetry(0x21) + StampFrame(1767225602000) +
                                  "frame DOVE-1>STATUS; info \"00 5A 17 9C 00 41 04 01 00 00 22 3F\\r\"\n");
    ASSERT_TRUE(Import("dove.kiss").ok);
    archive::Selection all;
    archive::RedecodeResult nothing = archive::Redecode(*database_, all);
    EXPECT_EQ(nothing.frames, 0);
    EXPECT_EQ(nothing.current, 3);

    // Channel 0's coefficient B corrected: 0.0246 a count becomes 0.0300.
    const std::vector<uint8_t> file = capture_fixture::ReadFileBytes("config/DOVE");
    std::string equations(file.begin(), file.end());
    const size_t line = equations.find("Rx E/F Aud(W)");
    ASSERT_NE(line, std::string::npos);
    const size_t b = equations.find("0.0246", line);
    ASSERT_NE(b, std::string::npos);
    equations.replace(b, 6, "0.0300");
    capture_fixture::WriteFileBytes("config/DOVE", std::vector<uint8_t>(equations.begin(), equations.end()));

    const archive::RedecodeResult changed = archive::Redecode(*database_, all);
    EXPECT_EQ(changed.passes, 1);
    EXPECT_EQ(changed.frames, 3);
    EXPECT_EQ(changed.readings, 2);  // channel 0 of both telemetry frames
    std::string unmatched;
    all.satellite = "DOVE";
    const std::vector<exporter::PlotSeries> series = archive::ReadSeries(*database_, {"0"}, all, unmatched);
    ASSERT_EQ(series.size(), 1u);
    ASSERT_EQ(series[0].points.size(), 2u);
    EXPECT_NEAR(series[0].points[0].value, 0x20 * 0.0300, 1e-5);
    EXPECT_EQ(Count("SELECT count(*) FROM satellite_files"), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM status_fields"), 6);

    EXPECT_EQ(archive::Redecode(*database_, all).frames, 0);
    const archive::ImportResult again = Import("dove.kiss");
    EXPECT_EQ(again.stored + again.heardElsewhere + again.otherForm, 0);
    EXPECT_EQ(Count("SELECT count(*) FROM readings"), 4);
}

TEST_P(ArchiveStore, AFileThatFailsLeavesTheArchiveAsItWas) {
    ASSERT_TRUE(Import(kDemoPass).ok);
    const int64_t frames = Count("SELECT count(*) FROM frames");
    const int64_t readings = Count("SELECT count(*) FROM readings");

    // ITMSAT's equation file is missing from this configuration, so the
    // decoding stops at its frame, after two frames of DOVE were written.
    std::filesystem::create_directory("config");
    std::filesystem::copy_file(std::string(QUORVEN_EXAMPLES_DIR) + "/DOVE", "config/DOVE");
    setenv("QUORVEN_SATELLITES", (std::filesystem::current_path() / "config").c_str(), 1);
    WriteCapture("mixed.kiss", StampFrame(1767225600000) + DoveTelemetry(0x30) + DoveTelemetry(0x31) +
                                   "frame ITMSAT-1>TLM-1; info 00 00 2A 40 00 10\n");
    const archive::ImportResult failed = Import("mixed.kiss");
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("frame 3 of mixed.kiss is from ITMSAT"), std::string::npos) << failed.error;

    capture_fixture::WriteFileBytes("empty.kiss", {0xC0, 0xC0, 0xC0});
    const archive::ImportResult empty = Import("empty.kiss");
    EXPECT_FALSE(empty.ok);
    EXPECT_NE(empty.error.find("empty.kiss holds no frame"), std::string::npos) << empty.error;
    capture_fixture::WriteFileBytes("noise.bin", {0x55, 0xAA, 0x00, 0xFF});
    const archive::ImportResult noise = Import("noise.bin");
    EXPECT_FALSE(noise.ok);
    EXPECT_NE(noise.error.find("noise.bin is none of the forms"), std::string::npos) << noise.error;
    EXPECT_FALSE(Import("missing.kiss").ok);

    EXPECT_EQ(Count("SELECT count(*) FROM frames"), frames);
    EXPECT_EQ(Count("SELECT count(*) FROM readings"), readings);
    EXPECT_EQ(Count("SELECT count(*) FROM passes"), 4);

    // And the archive goes on taking files.
    WriteCapture("dove.kiss", DoveTelemetry(0x30));
    const archive::ImportResult good = Import("dove.kiss");
    EXPECT_TRUE(good.ok) << good.error;
    EXPECT_EQ(good.stored, 1);
}

TEST_P(ArchiveStore, SeriesRunOverTimeAcrossPassesAndFiles) {
    // Three days, one pass a day at noon, two frames a pass; the files come
    // in out of order.
    const int64_t noon = 1767268800000;  // 2026-01-01T12:00:00Z
    const int64_t day = 86400000;
    for (int d = 2; d >= 0; --d) {
        WriteCapture("day" + std::to_string(d) + ".kiss",
                     StampFrame(static_cast<uint64_t>(noon + d * day)) + DoveTelemetry(0x10 + d) +
                         StampFrame(static_cast<uint64_t>(noon + d * day + 1500)) + DoveTelemetry(0x20 + d));
        ASSERT_TRUE(Import("day" + std::to_string(d) + ".kiss").ok);
    }
    archive::Selection selection;
    selection.satellite = "DOVE";
    std::string unmatched;
    std::vector<exporter::PlotSeries> series = archive::ReadSeries(*database_, {"rx e/f aud(w)"}, selection, unmatched);
    EXPECT_EQ(unmatched, "");
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].channel, 0);
    EXPECT_EQ(series[0].name, "Rx E/F Aud(W)");
    EXPECT_EQ(series[0].units, "Vpp");
    std::vector<int64_t> times;
    for (const exporter::PlotPoint& point : series[0].points) times.push_back(point.timeMs);
    const std::vector<int64_t> expected{noon, noon + 1500, noon + day, noon + day + 1500, noon + 2 * day,
                                        noon + 2 * day + 1500};
    EXPECT_EQ(times, expected);
    EXPECT_NEAR(series[0].points[0].value, 0x10 * 0.0246, 1e-5);

    // The second day alone, by its date: the end of a range is the end of its day.
    selection.fromMs = archive::ParseTime("2026-01-02", false);
    selection.toMs = archive::ParseTime("2026-01-02", true);
    series = archive::ReadSeries(*database_, {"0", "1"}, selection, unmatched);
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].points.size(), 2u);
    EXPECT_EQ(series[0].points[0].timeMs, noon + day);
    EXPECT_EQ(series[1].channel, 1);

    // A channel the satellite never sent, and one outside the range.
    series = archive::ReadSeries(*database_, {"0", "Battery Volts"}, selection, unmatched);
    EXPECT_EQ(unmatched, "Battery Volts");
    selection.satellite = "PACSAT";
    unmatched.clear();
    archive::ReadSeries(*database_, {"0"}, selection, unmatched);
    EXPECT_EQ(unmatched, "0");
}

TEST_P(ArchiveStore, ValuesFromOutsideNeverChangeWhatAStatementDoes) {
    const std::string station = "x'); DROP TABLE frames; --";
    WriteCapture("dove.kiss", DoveTelemetry(0x30));
    ASSERT_TRUE(Import("dove.kiss", station).ok);
    EXPECT_EQ(Count("SELECT count(*) FROM receptions e JOIN stations s ON s.id = e.station_id WHERE s.name = $1",
                    {station}),
              1);

    archive::Selection selection;
    selection.station = station;
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(archive::ListPasses(*database_, selection, archive::TableForm::Csv, out), 1);
    selection.station = "' OR '1'='1";
    EXPECT_EQ(archive::ListPasses(*database_, selection, archive::TableForm::Csv, out), 0);
    std::fclose(out);
    EXPECT_EQ(Count("SELECT count(*) FROM frames"), 1);
}

TEST_P(ArchiveStore, RowsInBulkArriveWholeAndAFailingLotAddsNone) {
    database_->Query("CREATE TABLE lot (n BIGINT PRIMARY KEY, label TEXT, value REAL)");
    auto rowOf = [](int64_t n) {
        // A text with the marks a statement or COPY could take for its own,
        // and a value left out every third row.
        return archive::Values{n, "it's\t" + std::to_string(n) + "\\\n",
                               n % 3 == 0 ? archive::Value{} : archive::Value{static_cast<double>(n) * 0.5}};
    };
    int64_t next = 0;
    // One row, a few, and more than a lot of frames has readings.
    for (const int64_t count : {int64_t{1}, int64_t{7}, int64_t{9013}}) {
        std::vector<archive::Values> rows;
        for (int64_t i = 0; i < count; ++i) rows.push_back(rowOf(next++));
        database_->InsertRows("lot (n, label, value)", rows);
    }
    ASSERT_EQ(Count("SELECT count(*) FROM lot"), next);
    int64_t expected = 0;
    database_->Each("SELECT n, label, value FROM lot ORDER BY n", {}, [&](const archive::Row& row) {
        const archive::Values want = rowOf(expected++);
        EXPECT_EQ(IntegerOf(row[0]), IntegerOf(want[0]));
        EXPECT_EQ(TextOf(row[1]), TextOf(want[1]));
        EXPECT_EQ(archive::IsNull(row[2]), archive::IsNull(want[2])) << IntegerOf(row[0]);
        EXPECT_EQ(archive::RealOf(row[2]), archive::RealOf(want[2]));
    });
    EXPECT_EQ(expected, next);

    // A lot whose last row repeats a key fails whole, and the next goes in.
    std::vector<archive::Values> clash;
    for (int64_t i = 0; i < 5000; ++i) clash.push_back(rowOf(next + i));
    clash.push_back(rowOf(0));
    database_->Begin();
    EXPECT_THROW(database_->InsertRows("lot (n, label, value)", clash), exporter::Failure);
    database_->Rollback();
    EXPECT_EQ(Count("SELECT count(*) FROM lot"), next);
    clash.pop_back();
    database_->InsertRows("lot (n, label, value)", clash);
    EXPECT_EQ(Count("SELECT count(*) FROM lot"), next + 5000);
}

TEST_P(ArchiveStore, AReadOnlyConnectionReadsAndTheEngineRefusesEveryChange) {
    ASSERT_TRUE(Import(kDemoPass).ok);
    const std::unique_ptr<archive::Database> reader =
        archive::OpenLocation(location_, {}, archive::Access::ReadOnly);
    EXPECT_EQ(IntegerOf(reader->Query("SELECT count(*) FROM frames").at(0).at(0)), 529);
    for (const char* change : {"DELETE FROM frames", "UPDATE passes SET frames = 0",
                               "INSERT INTO stations (name) VALUES ('intruder')", "DROP TABLE readings"}) {
        EXPECT_THROW(reader->Query(change), exporter::Failure) << change;
    }
    EXPECT_EQ(Count("SELECT count(*) FROM frames"), 529);
    EXPECT_EQ(Count("SELECT count(*) FROM stations WHERE name = 'intruder'"), 0);
}

TEST_P(ArchiveStore, AnArchiveOfANewerVersionOrOfAnotherKindIsRefused) {
    EXPECT_EQ(archive::SchemaVersion(*database_), archive::kSchemaVersion);
    // Opening again changes nothing.
    Open();
    EXPECT_EQ(Count("SELECT count(*) FROM archive_version"), 1);

    database_->Query("UPDATE archive_version SET version = 99");
    try {
        Open();
        ADD_FAILURE() << "a newer archive was opened";
    } catch (const exporter::Failure& error) {
        EXPECT_NE(std::string(error.what()).find("newer version of quorven-archive (schema version 99"),
                  std::string::npos)
            << error.what();
    }
}

// What the archive writes of a frame is what the export writes of it, to
// the letter, but for the frame's number and the receptions it adds.
std::string WithoutNumberAndReceptions(const std::string& line) {
    std::string text = line;
    const size_t comma = text.find(',');
    text.erase(0, comma);
    const size_t receptions = text.rfind(",\"receptions\":[");
    if (receptions != std::string::npos) text.erase(receptions, text.size() - receptions - 1);
    return text;
}

std::vector<std::string> FileLines(std::FILE* file) {
    std::vector<std::string> lines;
    std::rewind(file);
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    return lines;
}

TEST_P(ArchiveStore, TheArchiveWritesEveryFrameAsTheExportDoesUnderEveryZone) {
    WriteCapture("table.kiss",
                 StampFrame(1767225600000) + "frame DOVE-1>TLM-1; info 00 00 00 00 05 01 05 02\n" +
                     StampFrame(1767225601000) + "frame DOVE-1>TLM-1; info 00 00 00 00 0D 07 0A 05 0D 0D\n" +
                     StampFrame(1767225602000) + "frame PACSAT-1>STATUS; info " +
                     "1F 12 3C 1F 12 3C 1F 12 3C 1F 0D 3C 1F 12 3C 1F 12 3C 1F 12 3C 1F 12 3C\n" +
                     StampFrame(1767225603000) + "frame PACSAT-1>TLM-1; info 00 00 00 00 2E 80 1E 81\n" +
                     StampFrame(1767225604000) +
                     "frame DOVE-1>TIME-1; info \"DOVE: uptime is 088/11:05:02.  Time is Thu Jan  1 00:00:09 "
                     "2026\\r\"\n" +
                     StampFrame(1767225605000) + "frame WEBER-1>LSTAT; info \"I P:0x2B03 o:0 l:18813 f:18813, st:1\\r\"\n");
    const char* zones[] = {nullptr, "UTC", "EST5EDT", "Europe/Rome"};
    const char* saved = std::getenv("TZ");
    const std::string savedZone = saved != nullptr ? saved : "";
    for (const char* zone : zones) {
        SCOPED_TRACE(zone != nullptr ? zone : "TZ unset");
        if (zone != nullptr) {
            setenv("TZ", zone, 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        for (const char* table : {"readings", "status_fields", "broadcasts", "clocks", "power_lines", "receptions",
                                  "passes", "frames"}) {
            database_->Query(std::string("DELETE FROM ") + table);
        }
        // Untimed frames cannot be told to be one transmission: one station's.
        for (const auto& [file, station] : {std::pair{kDemoPass, "north"}, std::pair{std::string("table.kiss"), "north"},
                                            std::pair{std::string("table.kiss"), "south"}}) {
            const archive::ImportResult result = Import(file, station);
            ASSERT_TRUE(result.ok) << result.error;
        }
        std::FILE* exported = std::tmpfile();
        for (const std::string& file : {std::string("table.kiss"), kDemoPass}) {
            for (const exporter::FrameRecord& record : ExportRecords(file)) exporter::WriteJsonLine(exported, record);
        }
        std::FILE* archived = std::tmpfile();
        EXPECT_EQ(archive::ExportFrames(*database_, archive::Selection{}, archive::ExportTable::Everything, archived),
                  535);
        const std::vector<std::string> expected = FileLines(exported);
        const std::vector<std::string> kept = FileLines(archived);
        std::fclose(exported);
        std::fclose(archived);
        ASSERT_EQ(kept.size(), expected.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            ASSERT_EQ(WithoutNumberAndReceptions(kept[i]), WithoutNumberAndReceptions(expected[i])) << "frame " << i;
            EXPECT_EQ(kept[i].find("\"station\":\"south\"") != std::string::npos, i < 6) << "frame " << i;
        }
    }
    if (saved != nullptr) {
        setenv("TZ", savedZone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// An archive of schema version 1, as quorven-archive 1.1.0 wrote it (a
// dump of its tables): station north's timed pass of tests/data/
// archive-schema1-timed.txt and station south's untimed frames of
// archive-schema1-untimed.txt, imported with the example files.
TEST_P(ArchiveStore, AnArchiveOfVersionOneIsBroughtForwardWithNothingLost) {
    database_.reset();
    if (GetParam() == Engine::Sqlite) std::filesystem::remove(location_);
    {
        const std::unique_ptr<archive::Database> old = archive::OpenLocation(location_);
        if (GetParam() == Engine::Postgres) {
            old->Query("DROP SCHEMA public CASCADE");
            old->Query("CREATE SCHEMA public");
        }
        const std::vector<uint8_t> dump = capture_fixture::ReadFileBytes(
            std::string(QUORVEN_TEST_DATA_DIR) +
            (GetParam() == Engine::Sqlite ? "/archive-schema1.sqlite.sql" : "/archive-schema1.postgres.sql"));
        const std::string text(dump.begin(), dump.end());
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find(";\n", start);
            const std::string statement = text.substr(start, end == std::string::npos ? end : end - start);
            start = end == std::string::npos ? text.size() : end + 2;
            if (statement.find_first_not_of(" \n") != std::string::npos) old->Query(statement);
        }
    }
    Open();
    EXPECT_EQ(archive::SchemaVersion(*database_), archive::kSchemaVersion);
    EXPECT_EQ(Count("SELECT count(*) FROM frames"), 8);
    EXPECT_EQ(Count("SELECT count(*) FROM receptions"), 8);
    EXPECT_EQ(Count("SELECT count(*) FROM stations"), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM passes p JOIN stations s ON s.id = p.station_id WHERE s.name = 'south'"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM readings"), 7);
    EXPECT_EQ(Count("SELECT count(*) FROM status_fields WHERE number IS NOT NULL"), 9);
    EXPECT_EQ(Count("SELECT count(*) FROM broadcasts"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM clocks"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM reading_times WHERE time IS NOT NULL"), 3);

    // The frames' files are not known: redecode gives them today's
    // decoding, PWRC's digits and the power line among it.
    const archive::RedecodeResult redecoded = archive::Redecode(*database_, archive::Selection{});
    EXPECT_EQ(redecoded.frames, 8);
    EXPECT_EQ(TextOf(database_->Query("SELECT value FROM status_fields WHERE name = 'PWRC'").at(0).at(0)), "1F1F1F");

    // And the same captures again store nothing.
    for (const auto& [name, station] : {std::pair{"timed", "north"}, std::pair{"untimed", "south"}}) {
        const std::vector<uint8_t> description =
            capture_fixture::ReadFileBytes(std::string(QUORVEN_TEST_DATA_DIR) + "/archive-schema1-" + name + ".txt");
        WriteCapture(std::string(name) + ".kiss", std::string(description.begin(), description.end()));
        const archive::ImportResult again = Import(std::string(name) + ".kiss", station);
        ASSERT_TRUE(again.ok) << again.error;
        EXPECT_EQ(again.stored + again.heardElsewhere + again.otherForm, 0) << name;
    }
    EXPECT_EQ(Count("SELECT count(*) FROM passes"), 4);
}

INSTANTIATE_TEST_SUITE_P(Engines, ArchiveStore, testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

TEST(ArchiveLocation, AnotherProgramsDatabaseOrAFileThatIsNoneIsRefused) {
    capture_fixture::ScratchDirectory scratch;
    {
        std::unique_ptr<archive::Database> other = archive::OpenSqlite("other.sqlite");
        other->Query("CREATE TABLE notes (text TEXT)");
    }
    std::unique_ptr<archive::Database> other = archive::OpenSqlite("other.sqlite");
    EXPECT_THROW(archive::PrepareSchema(*other, "other.sqlite"), exporter::Failure);
    EXPECT_EQ(IntegerOf(other->Query("SELECT count(*) FROM sqlite_master").at(0).at(0)), 1);

    capture_fixture::WriteFileBytes("capture.kiss", {0xC0, 0x00, 0x41, 0xC0});
    EXPECT_THROW(archive::OpenSqlite("capture.kiss"), exporter::Failure);
    EXPECT_EQ(capture_fixture::ReadFileBytes("capture.kiss").size(), 4u);
}

TEST(ArchiveLocation, PasswordsAreMaskedInEveryName) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://station:s3cret@db.example:5432/archive", "postgresql://station:***@db.example:5432/archive"},
        {"postgres://station:p@ss@db/archive", "postgres://station:***@db/archive"},
        // Characters of a URL's own in a password that is not percent-encoded.
        {"postgresql://station:se?cret@127.0.0.1:1/archive", "postgresql://station:***@127.0.0.1:1/archive"},
        {"postgresql://station:se/cr#et@db/archive", "postgresql://station:***@db/archive"},
        {"postgresql://station@db/archive?password=s3cret&sslmode=require",
         "postgresql://station@db/archive?password=***&sslmode=require"},
        {"postgresql://station@db/archive?sslmode=require&pass%77ord=s3cret",
         "postgresql://station@db/archive?sslmode=require&pass%77ord=***"},
        {"postgresql:///archive?host=/run/pg", "postgresql:///archive?host=/run/pg"},
        {"postgresql://station@db:5432/archive", "postgresql://station@db:5432/archive"},
        // libpq's keyword strings.
        {"host=/run/pg dbname=archive password='se cr\\'et' user=station",
         "host=/run/pg dbname=archive password=*** user=station"},
        {"host=db password = s3cret user=station", "host=db password = *** user=station"},
        {"/home/op/archive.sqlite", "/home/op/archive.sqlite"},
    };
    for (const auto& [location, masked] : cases) EXPECT_EQ(archive::MaskedLocation(location), masked);
}

// Each location fails to open, and libpq's own text of the failure, which
// may repeat the URL or the password as it read it, is shown without it.
TEST(ArchiveLocation, NoFailureShowsThePassword) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"postgresql://station:s3cret@127.0.0.1:1/archive?connect_timeout=5", {"s3cret"}},
        {"postgresql://station:se?cret@127.0.0.1:1/archive", {"se?cret", "cret"}},
        {"postgresql://station:se%zzcret@127.0.0.1:1/archive", {"zzcret"}},
        {"postgresql://station@127.0.0.1:1/archive?password=top%zzsecret", {"zzsecret"}},
        {"postgresql://station:s3cret@[::1/archive", {"s3cret"}},
        {"postgresql://station:s3cret@[::1]:1/archive", {"s3cret"}},
        {"postgresql://station:p@ssw0rd@127.0.0.1:1/archive", {"p@ssw0rd", "ssw0rd"}},
        {"postgresql://station:pa/ssw0rd@127.0.0.1:1/archive", {"pa/ssw0rd", "ssw0rd"}},
        {"postgresql://station:s3%63ret@127.0.0.1:1/archive", {"s3%63ret", "s3cret"}},
        {"postgresql://127.0.0.1:1/archive?user=station&password=s3cret&sslmode=nonsense", {"s3cret"}},
        {"postgresql://127.0.0.1:1/archive?password=s3cret&nonsense=1", {"s3cret"}},
        {"postgresql://127.0.0.1:1/archive?password=s3cret&port=x", {"s3cret"}},
        // Not a URL, so a file's name; still masked.
        {"host=/nowhere dbname=archive password=s3cret", {"s3cret"}},
    };
    for (const auto& [location, secrets] : cases) {
        try {
            archive::OpenLocation(location);
            ADD_FAILURE() << "opened " << location;
        } catch (const exporter::Failure& error) {
            const std::string message = error.what();
            for (const std::string& secret : secrets) EXPECT_EQ(message.find(secret), std::string::npos) << message;
            EXPECT_NE(message.find("***"), std::string::npos) << message;
        }
    }
}

TEST(ArchiveLocation, TimesOfTheCommandLine) {
    const std::tuple<const char*, bool, std::optional<int64_t>> cases[] = {
        {"2026-01-01", false, 1767225600000},
        {"2026-01-01", true, 1767311999999},
        {"2026-01-01T12:30", false, 1767270600000},
        {"2026-01-01 12:30:15", true, 1767270615000},
        {"2026-01-01T12:30:15.250Z", false, 1767270615250},
        {"2026-02-30", false, std::nullopt},
        {"2026-13-01", false, std::nullopt},
        {"2026-01-01T25:00", false, std::nullopt},
        {"2026-01-01x", false, std::nullopt},
        {"yesterday", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& [text, end, ms] : cases) EXPECT_EQ(archive::ParseTime(text, end), ms) << text;
}

TEST(ArchiveLocation, TheDefaultFileFollowsXdgDataHome) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string saved = data != nullptr ? data : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(archive::DefaultArchivePath(), "/srv/data/quorven/archive.sqlite");
    setenv("XDG_DATA_HOME", "relative", 1);  // not a data home by the rule
    const char* home = std::getenv("HOME");
    if (home != nullptr) {
        EXPECT_EQ(archive::DefaultArchivePath(), std::string(home) + "/.local/share/quorven/archive.sqlite");
    }
    if (data != nullptr) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

// The database a test server's location names.
std::string DatabaseOf(const std::string& url) {
    const size_t start = url.find(":///") + 4;
    return url.substr(start, url.find('?') - start);
}

// The same location, logged in as `role`.
std::string AsRole(std::string url, const std::string& role) {
    url.replace(url.find("user=archive"), 12, "user=" + role);
    return url;
}

}  // namespace

// The roles of a shared server, each a real role of the test's own server.
TEST(ArchiveRoles, AStationsRoleAddsOnlyItsOwnReceptionsAndAViewerOnlyReads) {
    std::string why;
    const std::optional<std::string> url = postgres_server::FreshDatabase(why);
    if (!url) GTEST_SKIP() << why;
    setenv("QUORVEN_SATELLITES", QUORVEN_EXAMPLES_DIR, 1);
    capture_fixture::ScratchDirectory scratch;
    const std::unique_ptr<archive::Database> owner = archive::OpenLocation(*url);
    archive::PrepareSchema(*owner, *url);
    // Roles are the whole server's: named after this test's database.
    const std::string database = DatabaseOf(*url);
    const std::string north = "north_" + database;
    const std::string viewer = "viewer_" + database;
    for (const std::string& role : {north, viewer}) owner->Query("CREATE ROLE " + role + " LOGIN");
    archive::DescribeStation(*owner, {"north", "N0CALL", "48.137", "11.575", "roof", north});
    archive::DescribeStation(*owner, {"south", "", "", "", "", ""});
    archive::AllowViewer(*owner, viewer);
    EXPECT_THROW(archive::AllowViewer(*owner, "nobody\"; DROP TABLE frames; --"), exporter::Failure);
    EXPECT_EQ(TextOf(owner->Query("SELECT callsign FROM stations WHERE name = 'north'").at(0).at(0)), "N0CALL");

    auto as = [&](const std::string& role) {
        const std::string roleUrl = AsRole(*url, role);
        std::unique_ptr<archive::Database> connection = archive::OpenLocation(roleUrl);
        archive::PrepareSchema(*connection, roleUrl);
        return connection;
    };
    capture_fixture::WriteFileBytes("pass.kiss", capture_fixture::CaptureBytes(StampFrame(1767225600000) +
                                                                               DoveTelemetry(0x20)));
    const std::unique_ptr<archive::Database> station = as(north);
    const archive::ImportResult own =
        archive::ImportFile(*station, "pass.kiss", exporter::InputFormat::Automatic, "pass.kiss", "north", nullptr);
    EXPECT_TRUE(own.ok) << own.error;
    const archive::ImportResult other =
        archive::ImportFile(*station, "pass.kiss", exporter::InputFormat::Automatic, "pass.kiss", "south", nullptr);
    EXPECT_FALSE(other.ok);
    EXPECT_NE(other.error.find("row-level security"), std::string::npos) << other.error;

    const std::unique_ptr<archive::Database> reader = as(viewer);
    EXPECT_EQ(IntegerOf(reader->Query("SELECT count(*) FROM reception_times").at(0).at(0)), 1);
    capture_fixture::WriteFileBytes("later.kiss", capture_fixture::CaptureBytes(StampFrame(1767229200000) +
                                                                                DoveTelemetry(0x21)));
    const archive::ImportResult written =
        archive::ImportFile(*reader, "later.kiss", exporter::InputFormat::Automatic, "later.kiss", "north", nullptr);
    EXPECT_FALSE(written.ok);
    EXPECT_NE(written.error.find("permission denied"), std::string::npos) << written.error;
    EXPECT_EQ(IntegerOf(owner->Query("SELECT count(*) FROM receptions").at(0).at(0)), 1);
    unsetenv("QUORVEN_SATELLITES");
}

// An archive of version 2, whose stations' roles were given before the
// writer drew frame ids from the frames' sequence: brought forward by its
// owner, a station's role imports again, and a station whose role the
// server has dropped since does not stop the step.
TEST(ArchiveRoles, AnOlderArchivesStationRoleImportsOnceTheArchiveIsBroughtForward) {
    std::string why;
    const std::optional<std::string> url = postgres_server::FreshDatabase(why);
    if (!url) GTEST_SKIP() << why;
    setenv("QUORVEN_SATELLITES", QUORVEN_EXAMPLES_DIR, 1);
    capture_fixture::ScratchDirectory scratch;
    const std::unique_ptr<archive::Database> owner = archive::OpenLocation(*url);
    archive::PrepareSchema(*owner, *url);
    const std::string database = DatabaseOf(*url);
    const std::string north = "north_" + database;
    const std::string gone = "gone_" + database;
    for (const std::string& role : {north, gone}) owner->Query("CREATE ROLE " + role + " LOGIN");
    archive::DescribeStation(*owner, {"north", "", "", "", "", north});
    archive::DescribeStation(*owner, {"south", "", "", "", "", gone});
    owner->Query("DROP OWNED BY " + gone);
    owner->Query("DROP ROLE " + gone);
    // As version 2 left its station roles: every grant but the sequence's.
    const std::string sequence = TextOf(owner->Query("SELECT pg_get_serial_sequence('frames', 'id')").at(0).at(0));
    owner->Query("REVOKE USAGE ON SEQUENCE " + sequence + " FROM " + north);
    owner->Query("UPDATE archive_version SET version = 2");

    // The station's own role may not bring it forward, and is told who can.
    const std::string roleUrl = AsRole(*url, north);
    const std::unique_ptr<archive::Database> station = archive::OpenLocation(roleUrl);
    try {
        archive::PrepareSchema(*station, roleUrl);
        ADD_FAILURE() << "a station's role changed the schema";
    } catch (const exporter::Failure& error) {
        EXPECT_NE(std::string(error.what()).find("forward from schema version 2 to 3 (the archive's owner can"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(archive::SchemaVersion(*owner), 2);

    archive::PrepareSchema(*owner, *url);
    EXPECT_EQ(archive::SchemaVersion(*owner), archive::kSchemaVersion);

    archive::PrepareSchema(*station, roleUrl);
    capture_fixture::WriteFileBytes("pass.kiss", capture_fixture::CaptureBytes(StampFrame(1767225600000) +
                                                                               DoveTelemetry(0x20)));
    const archive::ImportResult imported =
        archive::ImportFile(*station, "pass.kiss", exporter::InputFormat::Automatic, "pass.kiss", "north", nullptr);
    EXPECT_TRUE(imported.ok) << imported.error;
    EXPECT_EQ(IntegerOf(owner->Query("SELECT count(*) FROM receptions").at(0).at(0)), 1);
    unsetenv("QUORVEN_SATELLITES");
}

// A COPY whose answer is read later: its failure is thrown by the next
// call, whichever it is, and undone with its transaction; the connection
// goes on.
TEST(ArchiveCopy, ASentCopysFailureIsThrownByTheNextCallAndUndoneWithItsTransaction) {
    std::string why;
    const std::optional<std::string> url = postgres_server::FreshDatabase(why);
    if (!url) GTEST_SKIP() << why;
    const std::unique_ptr<archive::Database> database = archive::OpenLocation(*url);
    database->Query("CREATE TABLE marks (n INTEGER PRIMARY KEY)");
    const std::function<void(archive::Database&)> next[] = {
        [](archive::Database& d) { d.Query("SELECT 1"); },
        [](archive::Database& d) { d.Sync(); },
        [](archive::Database& d) { d.Send("SELECT 1", {}); d.Sync(); },
        [](archive::Database& d) { d.SendCopy("marks (n)", "7\n"); },
        [](archive::Database& d) { d.Each("SELECT 1", {}, [](const archive::Row&) {}); },
        [](archive::Database& d) { d.Commit(); },
    };
    for (size_t i = 0; i < std::size(next); ++i) {
        SCOPED_TRACE(i);
        {
            archive::Transaction transaction(*database);
            database->SendCopy("marks (n)", "1\n2\n");
            database->SendCopy("marks (n)", "3\n2\n");  // a key held already
            EXPECT_THROW(next[i](*database), exporter::Failure);
        }
        EXPECT_EQ(IntegerOf(database->Query("SELECT count(*) FROM marks").at(0).at(0)), 0);
    }
    // And one that loads is there once its answer is read.
    archive::Transaction transaction(*database);
    database->SendCopy("marks (n)", "1\n2\n");
    transaction.Commit();
    EXPECT_EQ(IntegerOf(database->Query("SELECT count(*) FROM marks").at(0).at(0)), 2);
}
