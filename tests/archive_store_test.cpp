// SPDX-License-Identifier: GPL-3.0-or-later
// The archive on both engines, each real: a file of SQLite in a scratch
// directory and a PostgreSQL server of the test's own. What is stored is
// checked against the export's decoding of the same frames.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_import.h"
#include "archive/archive_location.h"
#include "archive/archive_queries.h"
#include "archive/archive_schema.h"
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

// A DOVE telemetry frame with channel 0 (Rx E/F Aud(W), 0.0246 a count) at `raw`.
std::string DoveTelemetry(int raw) {
    char frame[96];
    std::snprintf(frame, sizeof frame, "frame DOVE-1>TLM-1; info 00 00 2A 40 00 %02X 01 10\n", raw);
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
    serial::ResetFrameAssembly();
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
    std::string error;
    const std::unique_ptr<exporter::FrameSource> source =
        exporter::OpenFrameSource(path, exporter::InputFormat::Automatic, error);
    EXPECT_NE(source, nullptr) << error;
    if (source == nullptr) return records;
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
    const std::vector<archive::Row> passes =
        database_->Query("SELECT satellite, frames, station, source FROM passes ORDER BY id");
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
            " WHERE r.frame_id = $1 ORDER BY c.channel",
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
                      line);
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

TEST_P(ArchiveStore, AFrameIsTheSameBySatelliteTimeAndBytesOrWithoutATimeByItsPlaceInItsFile) {
    const std::string timed = StampFrame(1767225600000) + DoveTelemetry(0x20) + StampFrame(1767225601500) +
                              DoveTelemetry(0x21);
    const std::string untimed = DoveTelemetry(0x20) + DoveTelemetry(0x21);
    std::filesystem::create_directory("other");
    WriteCapture("timed.kiss", timed);
    WriteCapture("timed-copy.kiss", timed);
    WriteCapture("later.kiss", StampFrame(1767225700000) + DoveTelemetry(0x20));
    WriteCapture("untimed.kiss", untimed);
    WriteCapture("other/untimed.kiss", untimed);
    WriteCapture("untimed-copy.kiss", untimed);
    WriteCapture("grown.kiss", untimed + DoveTelemetry(0x22));

    struct Case {
        const char* file;
        const char* station;
        int64_t stored;
    };
    const Case cases[] = {
        {"timed.kiss", "home", 2},
        {"timed-copy.kiss", "home", 0},   // the same frames under another name
        {"timed-copy.kiss", "away", 0},   // heard by another station at the same moment
        {"later.kiss", "home", 1},        // the same bytes at another time
        {"untimed.kiss", "home", 2},
        {"other/untimed.kiss", "home", 0},  // the same file's name, elsewhere
        {"untimed-copy.kiss", "home", 2},   // no time to tell: another file's frames are its own
        {"untimed.kiss", "away", 2},        // and so are another station's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " from " + c.station);
        const archive::ImportResult result = Import(c.file, c.station);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.stored, c.stored);
    }
    EXPECT_EQ(Count("SELECT count(*) FROM frames"), 9);
    // No pass is kept for an import that stored nothing.
    EXPECT_EQ(Count("SELECT count(*) FROM passes WHERE frames = 0"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM passes"), 5);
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
    EXPECT_EQ(Count("SELECT count(*) FROM frames WHERE station = $1", {station}), 1);

    archive::Selection selection;
    selection.station = station;
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(archive::ListPasses(*database_, selection, archive::TableForm::Csv, out), 1);
    selection.station = "' OR '1'='1";
    EXPECT_EQ(archive::ListPasses(*database_, selection, archive::TableForm::Csv, out), 0);
    std::fclose(out);
    EXPECT_EQ(Count("SELECT count(*) FROM frames"), 1);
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
    } catch (const archive::DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("newer version of quorven-archive (schema version 99"),
                  std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ArchiveStore, testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

TEST(ArchiveLocation, AnotherProgramsDatabaseOrAFileThatIsNoneIsRefused) {
    capture_fixture::ScratchDirectory scratch;
    {
        std::unique_ptr<archive::Database> other = archive::OpenSqlite("other.sqlite");
        other->Query("CREATE TABLE notes (text TEXT)");
    }
    std::unique_ptr<archive::Database> other = archive::OpenSqlite("other.sqlite");
    EXPECT_THROW(archive::PrepareSchema(*other, "other.sqlite"), archive::DatabaseError);
    EXPECT_EQ(IntegerOf(other->Query("SELECT count(*) FROM sqlite_master").at(0).at(0)), 1);

    capture_fixture::WriteFileBytes("capture.kiss", {0xC0, 0x00, 0x41, 0xC0});
    EXPECT_THROW(archive::OpenSqlite("capture.kiss"), archive::DatabaseError);
    EXPECT_EQ(capture_fixture::ReadFileBytes("capture.kiss").size(), 4u);
}

TEST(ArchiveLocation, PasswordsAreMaskedInEveryName) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://station:s3cret@db.example:5432/archive", "postgresql://station:***@db.example:5432/archive"},
        {"postgres://station:p@ss@db/archive", "postgres://station:***@db/archive"},
        {"postgresql://station@db/archive?password=s3cret&sslmode=require",
         "postgresql://station@db/archive?password=***&sslmode=require"},
        {"postgresql:///archive?host=/run/pg", "postgresql:///archive?host=/run/pg"},
        {"/home/op/archive.sqlite", "/home/op/archive.sqlite"},
    };
    for (const auto& [location, masked] : cases) EXPECT_EQ(archive::MaskedLocation(location), masked);

    // The server's own refusal names the location masked.
    try {
        archive::OpenLocation("postgresql://station:s3cret@127.0.0.1:1/archive?connect_timeout=5");
        ADD_FAILURE() << "connected to port 1";
    } catch (const archive::DatabaseError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
        EXPECT_NE(message.find("postgresql://station:***@127.0.0.1:1/archive"), std::string::npos) << message;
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

}  // namespace
