// SPDX-License-Identifier: GPL-3.0-or-later
// Writing frames: each frame is first looked for among those of the same
// bytes near its time (one query for a lot), then stored with all its parts.
// The new frames of a lot and their parts go in a table at a time, their
// ids drawn first so the parts can name them: PostgreSQL's by COPY from the
// frames' sequence, SQLite's after the last id, one statement a table.
#include "archive/archive_writer.h"

#include <algorithm>
#include <array>
#include <tuple>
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

constexpr size_t kChannelSlots = 256;

constexpr const char* kFrameColumns = "satellite, time_ms, digest, bytes, header, kind, files_id";
constexpr const char* kReceptionColumns =
    "frame_id, station_id, pass_id, time_ms, resolution_ms, source, position, digest";

// Frames whose bytes are wanted for a lot of frames to store, each with
// the receptions it has; the lot's digests and times are the caller's.
constexpr const char* kNearbySql =
    "SELECT f.id, f.time_ms, f.satellite, r.station_id, r.pass_id, r.source, r.position, r.time_ms,"
    " r.resolution_ms, r.id, f.digest FROM frames f LEFT JOIN ";
// PostgreSQL's planner joins the receptions by reading all of them while
// the table is small enough to look cheap (at 50,000 rows, 12 ms a lot
// beside 1): a subquery it may not flatten (OFFSET 0) looks each frame's
// receptions up by their index whatever the size.
constexpr const char* kNearbyReceptions[] = {
    "receptions r ON r.frame_id = f.id",
    "LATERAL (SELECT * FROM receptions WHERE frame_id = f.id OFFSET 0) r ON true",
};
// Frames stored a lot at a time: the lookups of a lot are one query, each
// table takes the lot's new rows at once, and PostgreSQL takes the lot's
// statements without a wait between them. A large lot's rows share the
// pages of the indexes in the order of the digests, which a small one's
// would each change apart.
constexpr size_t kChunk = 4096;

// The tables of a frame's parts, with the columns their rows give.
constexpr const char* kPartTargets[] = {
    "readings (frame_id, place, channel_id, time_ms, raw, value)",
    "status_fields (frame_id, place, name, value, number)",
    "broadcasts (frame_id, kind, text)",
    "clocks (frame_id, spacecraft, spacecraft_s, ground, ground_s, difference)",
    "power_lines (frame_id, array_c, array_p, bat_ch_cur, ifb, i_plus_10v)",
};

// An INSERT of one row into "table (columns)" of `columns` values.
std::string InsertInto(const std::string& target, size_t columns) {
    std::string sql = "INSERT INTO " + target + " VALUES (";
    for (size_t i = 1; i <= columns; ++i) sql += (i == 1 ? "$" : ", $") + std::to_string(i);
    return sql + ")";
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
        // (SQLite's writers take turns over the whole file.) One statement
        // for the lot, its locks taken in the array's order; each keyed by
        // the digest's high and low 32 bits, signed.
        std::string array = "{";
        for (const int64_t digest : digests) array += (array.size() == 1 ? "" : ",") + std::to_string(digest);
        database_->Send("SELECT count(pg_advisory_xact_lock(CAST(d >> 32 AS INTEGER), CAST(d << 32 >> 32 AS INTEGER)))"
                        " FROM unnest(CAST($1 AS BIGINT[])) AS d",
                        {array + "}"});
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
                 std::string(kNearbySql) + kNearbyReceptions[database_->Kind() == Engine::Postgres ? 1 : 0] +
                     " WHERE f.digest IN (" + in + ") AND f.time_ms BETWEEN $1 AND $2", values)) {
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
    if (database_->Kind() == Engine::Postgres) {
        CopyNewFrames();
    } else {
        InsertNewFrames();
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
    newFrames_.push_back(NewFrame{&p, frameValues, receptionValues});
    // The frame's id is not known yet (it is drawn when the lot is stored);
    // a number of its own that no stored frame has stands for it.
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

void ArchiveWriter::Redecoded(int64_t frameId, const exporter::FrameRecord& record) {
    for (const char* table : {"readings", "status_fields", "broadcasts", "clocks", "power_lines"}) {
        database_->Send(std::string("DELETE FROM ") + table + " WHERE frame_id = $1", {frameId});
    }
    database_->Send("UPDATE frames SET kind = $1, files_id = $2 WHERE id = $3",
                    {std::string(exporter::KindName(record.kind)), FilesId(record), frameId});
    AddParts(frameId, record, TimeValue(record));
}

ArchiveWriter::PartRows ArchiveWriter::PartsOf(const Value& frameId, const exporter::FrameRecord& record,
                                               const Value& time) {
    PartRows parts;
    const std::vector<exporter::ChannelReading>& readings = record.channels;
    for (size_t i = 0; i < readings.size(); ++i) {
        parts[0].push_back({frameId, static_cast<int64_t>(i), ChannelId(record.satellite, readings[i]), time,
                            int64_t{readings[i].raw}, double{readings[i].value}});
    }
    int64_t place = 0;
    for (const exporter::StatusField& field : exporter::StatusFieldList(record.status)) {
        parts[1].push_back({frameId, place++, field.name, field.text,
                            field.number ? Value{std::strtoll(field.text.c_str(), nullptr, 10)} : Value{}});
    }
    if (IsBroadcast(record.kind)) {
        parts[2].push_back(
            {frameId, std::string(exporter::KindName(record.kind)), exporter::ScreenText(record.broadcast)});
    }
    if (record.clock != exporter::ClockKnown::None) {
        const decode::ClockComparison& clocks = record.clocks;
        const bool both = record.clock == exporter::ClockKnown::Both;
        parts[3].push_back({frameId, exporter::ClockText(clocks.spacecraft), int64_t{clocks.spacecraftSeconds},
                            both ? Value{exporter::ClockText(clocks.ground)} : Value{},
                            both ? Value{int64_t{clocks.groundSeconds}} : Value{},
                            both ? Value{clocks.difference} : Value{}});
    }
    if (record.hasPower) {
        Values values{frameId};
        for (Value& value : PowerValues(record.power)) values.push_back(std::move(value));
        parts[4].push_back(std::move(values));
    }
    return parts;
}

void ArchiveWriter::AddParts(int64_t frameId, const exporter::FrameRecord& record, const Value& time) {
    const PartRows parts = PartsOf(Value{frameId}, record, time);
    for (size_t table = 0; table < parts.size(); ++table) database_->InsertRows(kPartTargets[table], parts[table]);
}

void ArchiveWriter::CopyNewFrames() {
    if (newFrames_.empty()) return;
    std::vector<NewFrame> frames;
    frames.swap(newFrames_);
    if (receptionsByCopy_ < 0) {
        // A station's own role is held by the receptions' row rules, which
        // COPY does not apply: its receptions go in as statements.
        receptionsByCopy_ =
            IntegerOf(database_->Query("SELECT CAST(NOT row_security_active('receptions') AS INTEGER)").at(0).at(0));
    }
    // The sequence is named once for the lot, not once an id.
    const std::vector<Row> ids = database_->Query(
        "SELECT nextval(s) FROM CAST(pg_get_serial_sequence('frames', 'id') AS REGCLASS) AS s,"
        " generate_series(1, $1)",
        {static_cast<int64_t>(frames.size())});
    std::string frameRows, receptionRows;
    std::vector<Values> receptions;
    std::array<std::string, std::tuple_size_v<PartRows>> partRows;
    for (size_t i = 0; i < frames.size(); ++i) {
        const NewFrame& frame = frames[i];
        const Value& id = ids.at(i).at(0);
        Values frameRow{id};
        frameRow.insert(frameRow.end(), frame.frame.begin(), frame.frame.end());
        AppendCopyRow(frameRows, frameRow);
        Values reception = ReceptionRow(id, frame);
        if (receptionsByCopy_ == 1) {
            AppendCopyRow(receptionRows, reception);
        } else {
            receptions.push_back(std::move(reception));
        }
        const PartRows parts = PartsOf(id, frame.pending->record, frame.frame[1]);
        for (size_t table = 0; table < parts.size(); ++table) {
            for (const Values& row : parts[table]) AppendCopyRow(partRows[table], row);
        }
    }
    // Each COPY's answer is read as the next one starts; the last one's at
    // the next lot, so the server loads the readings, the most rows, while
    // the frames of that lot are decoded.
    database_->SendCopy(std::string("frames (id, ") + kFrameColumns + ")", frameRows);
    const std::string receptionTarget = std::string("receptions (") + kReceptionColumns + ")";
    if (!receptionRows.empty()) database_->SendCopy(receptionTarget, receptionRows);
    for (const Values& reception : receptions) database_->Send(InsertInto(receptionTarget, reception.size()), reception);
    for (const size_t table : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{0}}) {
        if (!partRows[table].empty()) database_->SendCopy(kPartTargets[table], partRows[table]);
    }
}

Values ArchiveWriter::ReceptionRow(const Value& frameId, const NewFrame& frame) {
    // station, pass, resolution, source, position; the time and the digest are the frame's.
    const Values& r = frame.reception;
    return Values{frameId, r[0], r[1], frame.frame[1], r[2], r[3], r[4], frame.frame[2]};
}

void ArchiveWriter::InsertNewFrames() {
    if (newFrames_.empty()) return;
    std::vector<NewFrame> frames;
    frames.swap(newFrames_);
    // The writer holds the file's write lock for its transaction, so the
    // ids after the last one are free, and they are the ones SQLite would
    // give the rows itself.
    int64_t id = IntegerOf(database_->Query("SELECT coalesce(max(id), 0) FROM frames").at(0).at(0));
    std::vector<Values> frameRows, receptionRows;
    PartRows partRows;
    for (const NewFrame& frame : frames) {
        const Value frameId{++id};
        Values frameRow{frameId};
        frameRow.insert(frameRow.end(), frame.frame.begin(), frame.frame.end());
        frameRows.push_back(std::move(frameRow));
        receptionRows.push_back(ReceptionRow(frameId, frame));
        PartRows parts = PartsOf(frameId, frame.pending->record, frame.frame[1]);
        for (size_t table = 0; table < parts.size(); ++table) {
            std::move(parts[table].begin(), parts[table].end(), std::back_inserter(partRows[table]));
        }
    }
    database_->InsertRows(std::string("frames (id, ") + kFrameColumns + ")", frameRows);
    database_->InsertRows(std::string("receptions (") + kReceptionColumns + ")", receptionRows);
    for (size_t table = 0; table < partRows.size(); ++table) database_->InsertRows(kPartTargets[table], partRows[table]);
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
    newFrames_.clear();
    if (!passSettled_) passId_ = 0;
    touched_.clear();
    channels_.clear();
    files_.clear();
    stationId_ = 0;
    counts_ = WriterCounts{};
}

}  // namespace archive
