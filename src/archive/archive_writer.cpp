// SPDX-License-Identifier: GPL-3.0-or-later
// Writing frames: each frame is first looked for among those of the same
// bytes near its time (one query), then stored with all its parts. SQLite
// takes a statement for each row, in process; PostgreSQL takes one
// statement for a frame, its reception and all its rows, sent in the
// pipeline.
#include "archive/archive_writer.h"

#include <algorithm>
#include <climits>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "decode/satellite_config.h"
#include "decode/satellite_files.h"
#include "export/table_output.h"

namespace archive {

namespace {

constexpr size_t kReadingColumns = 6;
constexpr size_t kReadingsPerInsert = 32;
constexpr size_t kChannelSlots = 256;

constexpr const char* kFrameColumns = "satellite, time_ms, digest, bytes, header, kind, files_id";
constexpr const char* kReceptionColumns =
    "frame_id, station_id, pass_id, time_ms, resolution_ms, source, position, digest";

// Frames whose bytes are wanted for a lot of frames to store, each with
// the receptions it has; the lot's digests and times are the caller's.
constexpr const char* kNearbySql =
    "SELECT f.id, f.time_ms, f.satellite, r.station_id, r.pass_id, r.source, r.position, r.time_ms,"
    " r.resolution_ms, r.id, f.digest FROM frames f LEFT JOIN receptions r ON r.frame_id = f.id";
// Frames stored a lot at a time: the lookups of a lot are one query, and
// PostgreSQL takes the lot's statements without a wait between them.
constexpr size_t kChunk = 256;

// The frame, its reception and everything of it in one statement, of the
// parts the frame has. The frame's values are $1 to $7, the reception's
// $8 to $12, the parts' follow.
std::string PostgresFrameInsert(bool readings, bool status, bool broadcast, bool clock, bool power) {
    std::string sql = std::string("WITH f AS (INSERT INTO frames (") + kFrameColumns +
                      ") VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id), e AS (INSERT INTO receptions (" +
                      kReceptionColumns + ") SELECT f.id, $8::bigint, $9::bigint, $2, $10::integer, $11::text, $12::integer, $3 FROM f)";
    int next = 13;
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
        add(", r AS (INSERT INTO readings (frame_id, place, channel_id, time_ms, raw, value)"
            " SELECT f.id, u.p - 1, u.c, $2, u.r, u.v"
            " FROM f, unnest(?::bigint[], ?::integer[], ?::real[]) WITH ORDINALITY AS u (c, r, v, p))");
    }
    if (status) {
        add(", s AS (INSERT INTO status_fields (frame_id, place, name, value, number) SELECT f.id, u.p - 1, u.n, u.v,"
            " u.x FROM f, unnest(?::text[], ?::text[], ?::bigint[]) WITH ORDINALITY AS u (n, v, x, p))");
    }
    if (broadcast) add(", b AS (INSERT INTO broadcasts (frame_id, kind, text) SELECT f.id, $6, ?::text FROM f)");
    if (clock) {
        add(", c AS (INSERT INTO clocks (frame_id, spacecraft, spacecraft_s, ground, ground_s, difference)"
            " SELECT f.id, ?::text, ?::bigint, ?::text, ?::bigint, ?::double precision FROM f)");
    }
    if (power) {
        add(", w AS (INSERT INTO power_lines (frame_id, array_c, array_p, bat_ch_cur, ifb, i_plus_10v)"
            " SELECT f.id, ?::real, ?::real, ?::real, ?::real, ?::real FROM f)");
    }
    sql += " SELECT id FROM f";
    return sql;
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

std::string RealText(double value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.9g", value);
    return digits;
}

bool IsBroadcast(chain::Display kind) {
    return kind == chain::Display::Lstat || kind == chain::Display::Bbstat || kind == chain::Display::Pblist;
}

Value TimeValue(const exporter::FrameRecord& record) {
    return record.hasTime ? Value{record.timeMs} : Value{};
}

Value SatelliteValue(const std::string& satellite) { return satellite.empty() ? Value{} : Value{satellite}; }

// A file's text, or none when it cannot be read.
Value FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Value{};
    return Value{exporter::ScreenText(std::string(std::istreambuf_iterator<char>(in), {}))};
}

std::vector<Value> PowerValues(const telemetry::PowerFigures& p) {
    return {double{p.arrayC}, double{p.arrayP}, double{p.batChCur}, double{p.ifb}, double{p.iPlus10V}};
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

int64_t ResolutionOf(exporter::InputFormat format, const exporter::FrameRecord& record) {
    // The database's lines carry whole seconds; a fraction shows a finer time.
    if (format == exporter::InputFormat::Satnogs && record.hasTime && record.timeMs % 1000 == 0) {
        return kCoarsestResolutionMs;
    }
    return 1;
}

ArchiveWriter::ArchiveWriter(Database& database, std::string station, std::string source)
    : database_(&database), station_(std::move(station)), source_(std::move(source)) {}

int64_t ArchiveWriter::StationId() {
    if (stationId_ != 0) return stationId_;
    // Looked up before it is added: a station's own role may not add stations.
    // Another program may add it at the same moment: the second one takes
    // the first one's row.
    std::vector<Row> rows = database_->Query("SELECT id FROM stations WHERE name = $1", {station_});
    if (rows.empty()) {
        database_->Query("INSERT INTO stations (name) VALUES ($1) ON CONFLICT DO NOTHING", {station_});
        rows = database_->Query("SELECT id FROM stations WHERE name = $1", {station_});
    }
    stationId_ = IntegerOf(rows.at(0).at(0));
    return stationId_;
}

Value ArchiveWriter::FilesId(const exporter::FrameRecord& record) {
    if (record.satellite >= decode::kSatelliteCount) return Value{};
    const auto key = std::make_pair(record.satellite, record.filesDigest);
    const auto known = files_.find(key);
    if (known != files_.end()) return Value{known->second};
    const std::string satellite = exporter::SatelliteName(record.satellite);
    const Value digest{static_cast<int64_t>(record.filesDigest)};
    std::vector<Row> rows =
        database_->Query("SELECT id FROM satellite_files WHERE satellite = $1 AND digest = $2", {satellite, digest});
    if (rows.empty()) {
        // The files as they are found now: their digest is of what the
        // decoding loaded from them, which is what tells frames apart.
        const std::string equations = decode::LocateSatelliteFile(satellite.c_str());
        const std::string layout = decode::LocateSatelliteFile((satellite + ".CFG").c_str());
        const Value layoutText = FileText(layout);
        database_->Query(
            "INSERT INTO satellite_files (satellite, digest, equation_file, equations, layout_file, layout)"
            " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT DO NOTHING",
            {satellite, digest, equations, FileText(equations), IsNull(layoutText) ? Value{} : Value{layout},
             layoutText});
        rows = database_->Query("SELECT id FROM satellite_files WHERE satellite = $1 AND digest = $2",
                                {satellite, digest});
    }
    const int64_t id = IntegerOf(rows.at(0).at(0));
    files_.emplace(key, id);
    return Value{id};
}

int64_t ArchiveWriter::PassFor(const std::string& satellite, const exporter::FrameRecord& record) {
    const bool continues = passId_ != 0 && satellite == passSatellite_ &&
                           !(record.hasTime && passHasTime_ && record.timeMs - passLastMs_ > kPassGapMs);
    if (!continues) {
        const std::vector<Row> rows = database_->Query(
            "INSERT INTO passes (station_id, satellite, source) VALUES ($1, $2, $3) RETURNING id",
            {StationId(), SatelliteValue(satellite), source_});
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

void ArchiveWriter::JoinPass(int64_t passId, const std::string& satellite, const exporter::FrameRecord& record) {
    // A reception held already: the frames after it go on in its pass, so a
    // file that grew since it was imported adds to its pass.
    if (passId != passId_) {
        passId_ = passId;
        passSatellite_ = satellite;
        passHasTime_ = false;
        passSettled_ = true;
    }
    if (record.hasTime) {
        passHasTime_ = true;
        passLastMs_ = record.timeMs;
    }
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
    std::vector<Row> rows = database_->Query(
        "SELECT id FROM channels WHERE satellite = $1 AND channel = $2 AND name = $3 AND units = $4", values);
    if (rows.empty()) {
        database_->Query("INSERT INTO channels (satellite, channel, name, units) VALUES ($1, $2, $3, $4)"
                         " ON CONFLICT DO NOTHING",
                         values);
        rows = database_->Query(
            "SELECT id FROM channels WHERE satellite = $1 AND channel = $2 AND name = $3 AND units = $4", values);
    }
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
        sql = std::string(database_->Kind() == Engine::Sqlite ? "INSERT OR FAIL" : "INSERT") +
              " INTO readings (frame_id, place, channel_id, time_ms, raw, value) VALUES ";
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

void ArchiveWriter::Add(const exporter::FrameRecord& record, const uint8_t* bytes, size_t count,
                        int64_t resolutionMs) {
    pending_.push_back(Pending{record, std::vector<uint8_t>(bytes, bytes + count), resolutionMs,
                               FrameDigest(bytes, count)});
    if (pending_.size() >= kChunk) Flush();
}

void ArchiveWriter::Flush() {
    if (pending_.empty()) return;
    const int64_t stationId = StationId();
    const int64_t reach = kTransmissionWindowMs + kCoarsestResolutionMs;
    std::vector<int64_t> digests;
    int64_t firstMs = INT64_MAX, lastMs = INT64_MIN, firstPosition = INT32_MAX, lastPosition = INT32_MIN;
    for (const Pending& p : pending_) {
        digests.push_back(p.digest);
        if (p.record.hasTime) {
            firstMs = std::min(firstMs, p.record.timeMs);
            lastMs = std::max(lastMs, p.record.timeMs);
        } else {
            firstPosition = std::min<int64_t>(firstPosition, p.record.number);
            lastPosition = std::max<int64_t>(lastPosition, p.record.number);
        }
    }
    std::sort(digests.begin(), digests.end());
    digests.erase(std::unique(digests.begin(), digests.end()), digests.end());
    if (database_->Kind() == Engine::Postgres) {
        // Two stations storing the same transmission at the same moment take
        // turns over its bytes until the first one commits, so it is kept
        // once; in the order of the digests, so two never wait on each other.
        // (SQLite's writers take turns over the whole file.)
        for (const int64_t digest : digests) {
            const uint64_t bits = static_cast<uint64_t>(digest);
            database_->Send("SELECT pg_advisory_xact_lock(CAST($1 AS INTEGER), CAST($2 AS INTEGER))",
                            {static_cast<int64_t>(static_cast<int32_t>(bits >> 32)),
                             static_cast<int64_t>(static_cast<int32_t>(bits & 0xFFFFFFFFu))});
        }
    }
    // What the archive holds of these bytes near these times, and of this
    // source's untimed frames at these places: one query each for the lot.
    std::multimap<int64_t, Row> nearby;  // by digest
    if (firstMs <= lastMs) {
        Values values{firstMs - reach, lastMs + reach};
        std::string in;
        for (const int64_t digest : digests) {
            values.emplace_back(digest);
            in += (in.empty() ? "$" : ", $") + std::to_string(values.size());
        }
        for (Row& row : database_->Query(
                 std::string(kNearbySql) + " WHERE f.digest IN (" + in + ") AND f.time_ms BETWEEN $1 AND $2", values)) {
            const int64_t digest = IntegerOf(row[10]);
            nearby.emplace(digest, std::move(row));
        }
    }
    std::map<std::pair<int64_t, int64_t>, int64_t> untimed;  // position and digest to pass
    if (firstPosition <= lastPosition) {
        for (const Row& row : database_->Query("SELECT position, digest, pass_id FROM receptions WHERE station_id = $1"
                                               " AND source = $2 AND time_ms IS NULL AND position BETWEEN $3 AND $4",
                                               {stationId, source_, firstPosition, lastPosition})) {
            untimed.emplace(std::make_pair(IntegerOf(row[0]), IntegerOf(row[1])), IntegerOf(row[2]));
        }
    }
    for (const Pending& p : pending_) {
        if (p.record.hasTime) {
            std::vector<Row*> rows;
            const auto range = nearby.equal_range(p.digest);
            for (auto at = range.first; at != range.second; ++at) rows.push_back(&at->second);
            if (Row added = Store(p, stationId, rows); !added.empty()) nearby.emplace(p.digest, std::move(added));
        } else {
            const auto held = untimed.find(std::make_pair(int64_t{p.record.number}, p.digest));
            if (held != untimed.end()) {
                ++counts_.held;
                JoinPass(held->second, exporter::SatelliteName(p.record.satellite), p.record);
            } else {
                Store(p, stationId, {});
            }
        }
    }
    pending_.clear();
}

Row ArchiveWriter::Store(const Pending& p, int64_t stationId, const std::vector<Row*>& rows) {
    const exporter::FrameRecord& record = p.record;
    const std::string satellite = exporter::SatelliteName(record.satellite);
    const int64_t t = record.timeMs;
    // f.id, f.time_ms, f.satellite, r.station_id, r.pass_id, r.source, r.position, r.time_ms,
    // r.resolution_ms, r.id, f.digest
    std::set<int64_t> heardHere;
    for (const Row* row : rows) {
        const Row& r = *row;
        if (TextOf(r[2]) != satellite || IsNull(r[9]) || IntegerOf(r[3]) != stationId) continue;
        const int64_t heldMs = IntegerOf(r[7]);
        if (std::llabs(IntegerOf(r[1]) - t) > kTransmissionWindowMs + kCoarsestResolutionMs) continue;
        heardHere.insert(IntegerOf(r[0]));
        const bool sameSource = TextOf(r[5]) == source_;
        if (sameSource && IntegerOf(r[6]) == record.number && heldMs == t) {
            ++counts_.held;
            JoinPass(IntegerOf(r[4]), satellite, record);
            return {};
        }
        const int64_t resolution = std::max(p.resolutionMs, IntegerOf(r[8]));
        if (!sameSource && std::llabs(heldMs - t) < resolution) {
            ++counts_.otherForm;
            JoinPass(IntegerOf(r[4]), satellite, record);
            if (p.resolutionMs < IntegerOf(r[8])) {
                // The finer time is the reception's, and the frame's where
                // the coarser one was.
                const int64_t frameId = IntegerOf(r[0]);
                database_->Send("UPDATE receptions SET time_ms = $1, resolution_ms = $2, source = $3,"
                                " position = $4 WHERE id = $5",
                                {t, p.resolutionMs, source_, int64_t{record.number}, r[9]});
                if (IntegerOf(r[1]) == heldMs) {
                    database_->Send("UPDATE frames SET time_ms = $1 WHERE id = $2", {t, frameId});
                    database_->Send("UPDATE readings SET time_ms = $1 WHERE frame_id = $2", {t, frameId});
                }
                touched_.insert(IntegerOf(r[4]));
            }
            return {};
        }
    }
    int64_t joinFrame = 0;  // the nearest frame another station heard
    const Row* joined = nullptr;
    int64_t nearest = kTransmissionWindowMs + 1;
    for (const Row* row : rows) {
        const int64_t frameId = IntegerOf((*row)[0]);
        const int64_t distance = std::llabs(IntegerOf((*row)[1]) - t);
        if (TextOf((*row)[2]) != satellite || heardHere.count(frameId) != 0 || distance >= nearest) continue;
        nearest = distance;
        joinFrame = frameId;
        joined = row;
    }

    const int64_t passId = PassFor(satellite, record);
    const Values receptionValues{stationId, passId, p.resolutionMs, source_, int64_t{record.number}};
    // What this frame adds to the archive's picture for the frames after it
    // in the same lot: a reception of this station's.
    auto heard = [&](const Value& frameId, const Value& frameMs) {
        return Row{frameId, frameMs, SatelliteValue(satellite), stationId, passId, source_,
                   int64_t{record.number}, TimeValue(record), p.resolutionMs, int64_t{-1}, p.digest};
    };
    if (joinFrame != 0) {
        ++counts_.heardElsewhere;
        AddReception(joinFrame, receptionValues, TimeValue(record));
        return heard(Value{joinFrame}, (*joined)[1]);
    }
    ++counts_.frames;
    const Values frameValues{
        SatelliteValue(satellite),
        TimeValue(record),
        p.digest,
        Blob{p.bytes},
        exporter::ScreenText(record.header),
        std::string(exporter::KindName(record.kind)),
        FilesId(record),
    };
    if (database_->Kind() == Engine::Postgres) {
        AddFramePostgres(frameValues, receptionValues, record);
    } else {
        AddFrameSqlite(frameValues, receptionValues, record);
    }
    // The frame's id is not known yet (PostgreSQL takes it in the
    // pipeline); a number of its own that no stored frame has stands for it.
    return heard(Value{-(++unnumbered_)}, TimeValue(record));
}

void ArchiveWriter::AddReception(int64_t frameId, const Values& receptionValues, const Value& time) {
    // station, pass, resolution, source, position; the digest is the frame's own.
    database_->Send(std::string("INSERT INTO receptions (") + kReceptionColumns +
                        ") SELECT id, CAST($2 AS BIGINT), CAST($3 AS BIGINT), CAST($7 AS BIGINT), CAST($4 AS INTEGER),"
                        " CAST($5 AS TEXT), CAST($6 AS INTEGER), digest FROM frames WHERE id = $1",
                    {frameId, receptionValues[0], receptionValues[1], receptionValues[2], receptionValues[3],
                     receptionValues[4], time});
}

void ArchiveWriter::AddFrameSqlite(const Values& frameValues, const Values& receptionValues,
                                   const exporter::FrameRecord& record) {
    const int64_t frameId = database_->Insert(std::string("INSERT INTO frames (") + kFrameColumns +
                                                  ") VALUES ($1, $2, $3, $4, $5, $6, $7)",
                                              frameValues);
    database_->Send(std::string("INSERT INTO receptions (") + kReceptionColumns +
                        ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                    {frameId, receptionValues[0], receptionValues[1], frameValues[1], receptionValues[2],
                     receptionValues[3], receptionValues[4], frameValues[2]});
    AddParts(frameId, record, frameValues[1]);
}

void ArchiveWriter::Redecoded(int64_t frameId, const exporter::FrameRecord& record) {
    for (const char* table : {"readings", "status_fields", "broadcasts", "clocks", "power_lines"}) {
        database_->Send(std::string("DELETE FROM ") + table + " WHERE frame_id = $1", {frameId});
    }
    database_->Send("UPDATE frames SET kind = $1, files_id = $2 WHERE id = $3",
                    {std::string(exporter::KindName(record.kind)), FilesId(record), frameId});
    AddParts(frameId, record, TimeValue(record));
}

void ArchiveWriter::AddParts(int64_t frameId, const exporter::FrameRecord& record, const Value& time) {
    // The readings of a frame in a few statements of many rows: the cost of
    // a statement is mostly its own, not its rows'.
    const std::vector<exporter::ChannelReading>& readings = record.channels;
    for (size_t first = 0; first < readings.size(); first += kReadingsPerInsert) {
        const size_t rows = std::min(kReadingsPerInsert, readings.size() - first);
        Values values;
        values.reserve(rows * kReadingColumns);
        for (size_t i = first; i < first + rows; ++i) {
            values.emplace_back(frameId);
            values.emplace_back(static_cast<int64_t>(i));
            values.emplace_back(ChannelId(record.satellite, readings[i]));
            values.push_back(time);
            values.emplace_back(int64_t{readings[i].raw});
            values.emplace_back(double{readings[i].value});
        }
        database_->Send(ReadingsInsert(rows), values);
    }
    int64_t place = 0;
    for (const exporter::StatusField& field : exporter::StatusFieldList(record.status)) {
        database_->Send("INSERT INTO status_fields (frame_id, place, name, value, number) VALUES ($1, $2, $3, $4, $5)",
                        {frameId, place++, field.name, field.text,
                         field.number ? Value{std::strtoll(field.text.c_str(), nullptr, 10)} : Value{}});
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
    if (record.hasPower) {
        Values values{frameId};
        for (Value& value : PowerValues(record.power)) values.push_back(std::move(value));
        database_->Send("INSERT INTO power_lines (frame_id, array_c, array_p, bat_ch_cur, ifb, i_plus_10v)"
                        " VALUES ($1, $2, $3, $4, $5, $6)",
                        values);
    }
}

void ArchiveWriter::AddFramePostgres(const Values& frameValues, const Values& receptionValues,
                                     const exporter::FrameRecord& record) {
    Values values = frameValues;
    values.insert(values.end(), receptionValues.begin(), receptionValues.end());
    const bool readings = !record.channels.empty();
    const std::vector<exporter::StatusField> status = exporter::StatusFieldList(record.status);
    const bool broadcast = IsBroadcast(record.kind);
    const bool clock = record.clock != exporter::ClockKnown::None;
    const bool power = record.hasPower;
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
            return RealText(double{r.value});
        }));
    }
    if (!status.empty()) {
        values.emplace_back(ArrayText(status, [](const exporter::StatusField& f) { return QuotedElement(f.name); }));
        values.emplace_back(ArrayText(status, [](const exporter::StatusField& f) { return QuotedElement(f.text); }));
        values.emplace_back(ArrayText(status, [](const exporter::StatusField& f) {
            return f.number ? f.text : std::string("NULL");
        }));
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
    if (power) {
        for (const Value& value : PowerValues(record.power)) values.emplace_back(RealText(RealOf(value)));
    }
    const size_t form = (readings ? 1u : 0u) | (!status.empty() ? 2u : 0u) | (broadcast ? 4u : 0u) |
                        (clock ? 8u : 0u) | (power ? 16u : 0u);
    if (postgresInserts_.empty()) postgresInserts_.resize(32);
    if (postgresInserts_[form].empty()) {
        postgresInserts_[form] = PostgresFrameInsert(readings, !status.empty(), broadcast, clock, power);
    }
    database_->Send(postgresInserts_[form], values);
}

WriterCounts ArchiveWriter::Finish() {
    Flush();
    if (database_->Kind() == Engine::Postgres) database_->Sync();
    for (const int64_t pass : touched_) {
        database_->Query("UPDATE passes SET frames = (SELECT count(*) FROM receptions WHERE pass_id = $1),"
                         " first_ms = (SELECT min(time_ms) FROM receptions WHERE pass_id = $1),"
                         " last_ms = (SELECT max(time_ms) FROM receptions WHERE pass_id = $1) WHERE id = $1",
                         {pass});
        const std::vector<Row> removed =
            database_->Query("DELETE FROM passes WHERE id = $1 AND frames = 0 RETURNING id", {pass});
        if (!removed.empty() && pass == passId_) passId_ = 0;
    }
    touched_.clear();
    const WriterCounts counts = counts_;
    counts_ = WriterCounts{};
    return counts;
}

void ArchiveWriter::Committed() { passSettled_ = passId_ != 0; }

void ArchiveWriter::Forget() {
    pending_.clear();
    if (!passSettled_) passId_ = 0;
    touched_.clear();
    channels_.clear();
    files_.clear();
    stationId_ = 0;
    counts_ = WriterCounts{};
}

}  // namespace archive
