// SPDX-License-Identifier: GPL-3.0-or-later
// Writing frames: SQLite takes a statement for each row, in process;
// PostgreSQL takes one statement for a frame and all its rows, sent in the
// pipeline, so an import waits on the server once a pass.
#include "archive/archive_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decode/satellite_config.h"
#include "export/table_output.h"

namespace archive {

namespace {

constexpr size_t kReadingColumns = 5;
constexpr size_t kReadingsPerInsert = 32;
constexpr size_t kChannelSlots = 256;

// OR IGNORE rather than ON CONFLICT ... RETURNING: SQLite then needs no
// journal of the statement's own, which took a third of an import's time.
constexpr const char* kInsertFrameSqlite =
    "INSERT OR IGNORE INTO frames (pass_id, station, satellite, time_ms, position, untimed_source, digest, bytes,"
    " header, kind) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";

// The frame and everything of it in one statement, of the parts the frame
// has; the rows of the parts come as arrays and are stored only when the
// frame was new. The frame's values are $1 to $10, the parts' follow.
std::string PostgresFrameInsert(bool readings, bool status, bool broadcast, bool clock) {
    std::string sql =
        "WITH f AS (INSERT INTO frames (pass_id, station, satellite, time_ms, position, untimed_source, digest,"
        " bytes, header, kind) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON CONFLICT DO NOTHING RETURNING id)";
    int next = 11;
    // Appends the pieces in order, each "?" the next value's number.
    auto add = [&](const char* text) {
        for (const char* c = text; *c != '\0'; ++c) {
            if (*c == '?') {
                sql += '$';
                sql += std::to_string(next++);
            } else {
                sql += *c;
            }
        }
    };
    if (readings) {
        add(", r AS (INSERT INTO readings (frame_id, channel_id, time_ms, raw, value) SELECT f.id, u.c, $4, u.r, u.v"
            " FROM f, unnest(?::bigint[], ?::integer[], ?::real[]) AS u (c, r, v))");
    }
    if (status) {
        add(", s AS (INSERT INTO status_fields (frame_id, place, name, value) SELECT f.id, u.p - 1, u.n, u.v"
            " FROM f, unnest(?::text[], ?::text[]) WITH ORDINALITY AS u (n, v, p))");
    }
    if (broadcast) add(", b AS (INSERT INTO broadcasts (frame_id, kind, text) SELECT f.id, $10, ?::text FROM f)");
    if (clock) {
        add(", c AS (INSERT INTO clocks (frame_id, spacecraft, spacecraft_s, ground, ground_s, difference)"
            " SELECT f.id, ?::text, ?::bigint, ?::text, ?::bigint, ?::double precision FROM f)");
    }
    sql += " SELECT id FROM f";
    return sql;
}

std::string HexDigits(const unsigned* digits, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char digit[8];
        std::snprintf(digit, sizeof digit, "%X", digits[i] & 0xFu);
        text += digit;
    }
    return text;
}

// The fields of a status frame by the names the status line gives them.
std::vector<std::pair<std::string, std::string>> StatusPairs(const telemetry::StatusFields& f) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (f.form == telemetry::StatusForm::None) return pairs;
    char line[160] = "";
    telemetry::FormatStatusLine(f, line, sizeof line);
    pairs.emplace_back("line", exporter::ScreenText(line));
    if (f.form == telemetry::StatusForm::Dove) {
        pairs.emplace_back("TXA", std::to_string(f.txa));
        pairs.emplace_back("TXB", std::to_string(f.txb));
        pairs.emplace_back("TX Pwr", std::to_string(f.txPower));
        pairs.emplace_back("SbT", std::to_string(f.sbt));
        pairs.emplace_back("BCR", std::to_string(f.bcr));
    } else {
        pairs.emplace_back("TX", HexDigits(f.tx, f.txDigits));
        pairs.emplace_back("BCR", std::to_string(f.bcr));
        pairs.emplace_back("PWRC", HexDigits(f.pwrc, 3));
        pairs.emplace_back("BT", std::to_string(f.bt));
        pairs.emplace_back("WC", std::to_string(f.wc));
        pairs.emplace_back("EDAC", std::to_string(f.edac));
    }
    return pairs;
}

// An array as PostgreSQL reads it from text: {1,2} or {"a","b"}.
template <typename Item, typename Text>
std::string ArrayText(const std::vector<Item>& items, const Text& text) {
    std::string array = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) array += ',';
        array += text(items[i]);
    }
    return array + "}";
}

std::string QuotedElement(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

bool IsBroadcast(control::Display kind) {
    return kind == control::Display::Lstat || kind == control::Display::Bbstat || kind == control::Display::Pblist;
}

Value TimeValue(const exporter::FrameRecord& record) {
    return record.hasTime ? Value{record.timeMs} : Value{};
}

}  // namespace

int64_t FrameDigest(const uint8_t* bytes, size_t count) {
    // FNV-1a, then a finalising mix so that frames differing in one byte
    // differ in every bit position alike.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    hash ^= count;
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return static_cast<int64_t>(hash);
}

ArchiveWriter::ArchiveWriter(Database& database, std::string station, std::string source)
    : database_(&database), station_(std::move(station)), source_(std::move(source)) {}

int64_t ArchiveWriter::PassFor(const std::string& satellite, const exporter::FrameRecord& record) {
    const bool continues = passId_ != 0 && satellite == passSatellite_ &&
                           !(record.hasTime && passHasTime_ && record.timeMs - passLastMs_ > kPassGapMs);
    if (!continues) {
        const std::vector<Row> rows = database_->Query(
            "INSERT INTO passes (station, satellite, source) VALUES ($1, $2, $3) RETURNING id",
            {station_, satellite, source_});
        passId_ = IntegerOf(rows.at(0).at(0));
        passSatellite_ = satellite;
        passHasTime_ = false;
        passSettled_ = false;
    }
    touched_.insert(passId_);
    if (record.hasTime) {
        passHasTime_ = true;
        passLastMs_ = record.timeMs;
    }
    return passId_;
}

int64_t ArchiveWriter::ChannelId(uint8_t satellite, const exporter::ChannelReading& reading) {
    if (channels_.empty()) channels_.resize(size_t{kChannelSlots} * (decode::kSatelliteCount + 1));
    KnownChannel& known = channels_[size_t{satellite} * kChannelSlots + reading.channel];
    if (known.id != 0 && std::memcmp(known.name, reading.name, sizeof known.name) == 0 &&
        std::memcmp(known.units, reading.units, sizeof known.units) == 0) {
        return known.id;
    }
    const std::string name = exporter::ScreenText(reading.name);
    const std::string units = exporter::ScreenText(reading.units);
    const Values values{std::string(exporter::SatelliteName(satellite)), int64_t{reading.channel}, name, units};
    database_->Query("INSERT INTO channels (satellite, channel, name, units) VALUES ($1, $2, $3, $4)"
                    " ON CONFLICT DO NOTHING",
                    values);
    const std::vector<Row> rows = database_->Query(
        "SELECT id FROM channels WHERE satellite = $1 AND channel = $2 AND name = $3 AND units = $4", values);
    known.id = IntegerOf(rows.at(0).at(0));
    std::memcpy(known.name, reading.name, sizeof known.name);
    std::memcpy(known.units, reading.units, sizeof known.units);
    return known.id;
}

const std::string& ArchiveWriter::ReadingsInsert(size_t rows) {
    if (readingsInserts_.size() <= rows) readingsInserts_.resize(rows + 1);
    std::string& sql = readingsInserts_[rows];
    if (sql.empty()) {
        // OR FAIL: a statement that may stop halfway needs no journal of its
        // own to undo its rows, and a failure undoes the whole transaction.
        sql = "INSERT OR FAIL INTO readings (frame_id, channel_id, time_ms, raw, value) VALUES ";
        for (size_t row = 0; row < rows; ++row) {
            const size_t first = row * kReadingColumns + 1;
            sql += row == 0 ? "(" : ", (";
            for (size_t column = 0; column < kReadingColumns; ++column) {
                sql += (column == 0 ? "$" : ", $") + std::to_string(first + column);
            }
            sql += ")";
        }
    }
    return sql;
}

void ArchiveWriter::Add(const exporter::FrameRecord& record, const uint8_t* bytes, size_t count) {
    const std::string satellite = exporter::SatelliteName(record.satellite);
    const int64_t passId = PassFor(satellite, record);
    const Values frameValues{
        passId,
        station_,
        satellite,
        TimeValue(record),
        int64_t{record.number},
        record.hasTime ? Value{} : Value{source_},
        FrameDigest(bytes, count),
        Blob{std::vector<uint8_t>(bytes, bytes + count)},
        exporter::ScreenText(record.header),
        std::string(exporter::KindName(record.kind)),
    };
    if (database_->Kind() == Engine::Postgres) {
        AddFramePostgres(frameValues, record);
        return;
    }
    const int64_t frameId = database_->Insert(kInsertFrameSqlite, frameValues);
    if (frameId == 0) return;  // stored before
    ++storedSqlite_;
    AddChildrenSqlite(frameId, record);
}

void ArchiveWriter::AddChildrenSqlite(int64_t frameId, const exporter::FrameRecord& record) {
    // The readings of a frame in a few statements of many rows: the cost of
    // a statement is mostly its own, not its rows'.
    const std::vector<exporter::ChannelReading>& readings = record.channels;
    for (size_t first = 0; first < readings.size(); first += kReadingsPerInsert) {
        const size_t rows = std::min(kReadingsPerInsert, readings.size() - first);
        Values values;
        values.reserve(rows * kReadingColumns);
        for (size_t i = first; i < first + rows; ++i) {
            values.emplace_back(frameId);
            values.emplace_back(ChannelId(record.satellite, readings[i]));
            values.push_back(TimeValue(record));
            values.emplace_back(int64_t{readings[i].raw});
            values.emplace_back(double{readings[i].value});
        }
        database_->Send(ReadingsInsert(rows), values);
    }
    int64_t place = 0;
    for (const auto& [name, value] : StatusPairs(record.status)) {
        database_->Send("INSERT INTO status_fields (frame_id, place, name, value) VALUES ($1, $2, $3, $4)",
                       {frameId, place++, name, value});
    }
    if (IsBroadcast(record.kind)) {
        database_->Send("INSERT INTO broadcasts (frame_id, kind, text) VALUES ($1, $2, $3)",
                       {frameId, std::string(exporter::KindName(record.kind)), exporter::ScreenText(record.broadcast)});
    }
    if (record.clock != exporter::ClockKnown::None) {
        const decode::ClockComparison& clocks = record.clocks;
        const bool both = record.clock == exporter::ClockKnown::Both;
        database_->Send("INSERT INTO clocks (frame_id, spacecraft, spacecraft_s, ground, ground_s, difference)"
                       " VALUES ($1, $2, $3, $4, $5, $6)",
                       {frameId, exporter::ClockText(clocks.spacecraft), int64_t{clocks.spacecraftSeconds},
                        both ? Value{exporter::ClockText(clocks.ground)} : Value{},
                        both ? Value{int64_t{clocks.groundSeconds}} : Value{},
                        both ? Value{clocks.difference} : Value{}});
    }
}

void ArchiveWriter::AddFramePostgres(const Values& frameValues, const exporter::FrameRecord& record) {
    Values values = frameValues;
    const bool readings = !record.channels.empty();
    const auto pairs = StatusPairs(record.status);
    const bool broadcast = IsBroadcast(record.kind);
    const bool clock = record.clock != exporter::ClockKnown::None;
    if (readings) {
        std::vector<int64_t> channelIds;
        for (const exporter::ChannelReading& reading : record.channels) {
            channelIds.push_back(ChannelId(record.satellite, reading));
        }
        values.emplace_back(ArrayText(channelIds, [](int64_t id) { return std::to_string(id); }));
        values.emplace_back(ArrayText(record.channels, [](const exporter::ChannelReading& r) {
            return std::to_string(r.raw);
        }));
        values.emplace_back(ArrayText(record.channels, [](const exporter::ChannelReading& r) {
            char digits[32];
            std::snprintf(digits, sizeof digits, "%.9g", double{r.value});
            return std::string(digits);
        }));
    }
    if (!pairs.empty()) {
        values.emplace_back(ArrayText(pairs, [](const auto& pair) { return QuotedElement(pair.first); }));
        values.emplace_back(ArrayText(pairs, [](const auto& pair) { return QuotedElement(pair.second); }));
    }
    if (broadcast) values.emplace_back(exporter::ScreenText(record.broadcast));
    if (clock) {
        const decode::ClockComparison& clocks = record.clocks;
        const bool both = record.clock == exporter::ClockKnown::Both;
        values.emplace_back(exporter::ClockText(clocks.spacecraft));
        values.emplace_back(int64_t{clocks.spacecraftSeconds});
        values.push_back(both ? Value{exporter::ClockText(clocks.ground)} : Value{});
        values.push_back(both ? Value{int64_t{clocks.groundSeconds}} : Value{});
        values.push_back(both ? Value{clocks.difference} : Value{});
    }
    const size_t form = (readings ? 1u : 0u) | (!pairs.empty() ? 2u : 0u) | (broadcast ? 4u : 0u) | (clock ? 8u : 0u);
    if (postgresInserts_.empty()) postgresInserts_.resize(16);
    if (postgresInserts_[form].empty()) {
        postgresInserts_[form] = PostgresFrameInsert(readings, !pairs.empty(), broadcast, clock);
    }
    database_->Send(postgresInserts_[form], values);
}

int64_t ArchiveWriter::Finish() {
    const int64_t stored = database_->Kind() == Engine::Postgres ? database_->Sync() : storedSqlite_;
    storedSqlite_ = 0;
    for (const int64_t pass : touched_) {
        database_->Query("UPDATE passes SET frames = (SELECT count(*) FROM frames WHERE pass_id = $1),"
                        " first_ms = (SELECT min(time_ms) FROM frames WHERE pass_id = $1),"
                        " last_ms = (SELECT max(time_ms) FROM frames WHERE pass_id = $1) WHERE id = $1",
                        {pass});
        const std::vector<Row> removed =
            database_->Query("DELETE FROM passes WHERE id = $1 AND frames = 0 RETURNING id", {pass});
        if (!removed.empty() && pass == passId_) passId_ = 0;
    }
    touched_.clear();
    return stored;
}

void ArchiveWriter::Committed() { passSettled_ = passId_ != 0; }

void ArchiveWriter::Forget() {
    if (!passSettled_) passId_ = 0;
    touched_.clear();
    channels_.clear();
    storedSqlite_ = 0;
}

}  // namespace archive
