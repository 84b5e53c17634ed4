// Writing frames: SQLite takes a statement for each row, in process;
// PostgreSQL takes one statement for a frame and all its rows, sent in the
// pipeline, so an import waits on the server once a pass.
#include "archive/archive_writer.h"

#include <cstdio>

#include "decode/satellite_config.h"
#include "export/table_output.h"

namespace archive {

namespace {

constexpr const char* kInsertFrame =
    "INSERT INTO frames (pass_id, station, satellite, time_ms, position, untimed_source, digest, bytes, header,"
    " kind) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON CONFLICT DO NOTHING RETURNING id";

// The frame and everything of it in one statement; the rows of the parts
// come as arrays and are stored only when the frame was new.
constexpr const char* kInsertFramePostgres =
    "WITH f AS (INSERT INTO frames (pass_id, station, satellite, time_ms, position, untimed_source, digest,"
    " bytes, header, kind) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON CONFLICT DO NOTHING RETURNING id),"
    " r AS (INSERT INTO readings (frame_id, channel_id, time_ms, raw, value)"
    " SELECT f.id, u.c, $4, u.r, u.v FROM f, unnest($11::bigint[], $12::integer[], $13::real[]) AS u (c, r, v)),"
    " s AS (INSERT INTO status_fields (frame_id, name, value)"
    " SELECT f.id, u.n, u.v FROM f, unnest($14::text[], $15::text[]) AS u (n, v)),"
    " b AS (INSERT INTO broadcasts (frame_id, kind, text) SELECT f.id, $10, $16::text FROM f"
    " WHERE $16::text IS NOT NULL),"
    " c AS (INSERT INTO clocks (frame_id, spacecraft, spacecraft_s, ground, ground_s, difference)"
    " SELECT f.id, $17::text, $18::bigint, $19::text, $20::bigint, $21::double precision FROM f"
    " WHERE $17::text IS NOT NULL)"
    " SELECT id FROM f";

std::string ClockText(const decode::ClockReading& clock) {
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{clock.year}, unsigned{clock.month},
                  unsigned{clock.day}, unsigned{clock.hour}, unsigned{clock.minute}, unsigned{clock.second});
    return text;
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

const char* KindName(control::Display kind) {
    switch (kind) {
    case control::Display::Telemetry: return "telemetry";
    case control::Display::Status: return "status";
    case control::Display::Lstat: return "lstat";
    case control::Display::Bbstat: return "bbstat";
    case control::Display::Pblist: return "pblist";
    case control::Display::Uptime: return "uptime";
    case control::Display::None: break;
    }
    return "other";
}

std::string SatelliteName(uint8_t satellite) {
    return satellite < decode::kSatelliteCount ? decode::SatelliteTable[satellite] : "";
}

ArchiveWriter::ArchiveWriter(Database& database, std::string station, std::string source)
    : database_(database), station_(std::move(station)), source_(std::move(source)) {}

int64_t ArchiveWriter::PassFor(const std::string& satellite, const exporter::FrameRecord& record) {
    const bool continues = passId_ != 0 && satellite == passSatellite_ &&
                           !(record.hasTime && passHasTime_ && record.timeMs - passLastMs_ > kPassGapMs);
    if (!continues) {
        const std::vector<Row> rows = database_.Query(
            "INSERT INTO passes (station, satellite, source) VALUES ($1, $2, $3) RETURNING id",
            {station_, satellite, source_});
        passId_ = IntegerOf(rows.at(0).at(0));
        passSatellite_ = satellite;
        passHasTime_ = false;
        touched_.insert(passId_);
    }
    if (record.hasTime) {
        passHasTime_ = true;
        passLastMs_ = record.timeMs;
    }
    return passId_;
}

int64_t ArchiveWriter::ChannelId(const std::string& satellite, const exporter::ChannelReading& reading) {
    const std::string name = exporter::ScreenText(reading.name);
    const std::string units = exporter::ScreenText(reading.units);
    const auto key = std::make_tuple(satellite, int{reading.channel}, name, units);
    const auto found = channels_.find(key);
    if (found != channels_.end()) return found->second;
    const Values values{satellite, int64_t{reading.channel}, name, units};
    database_.Query("INSERT INTO channels (satellite, channel, name, units) VALUES ($1, $2, $3, $4)"
                    " ON CONFLICT DO NOTHING",
                    values);
    const std::vector<Row> rows = database_.Query(
        "SELECT id FROM channels WHERE satellite = $1 AND channel = $2 AND name = $3 AND units = $4", values);
    const int64_t id = IntegerOf(rows.at(0).at(0));
    channels_.emplace(key, id);
    return id;
}

void ArchiveWriter::Add(const exporter::FrameRecord& record, const uint8_t* bytes, size_t count) {
    const std::string satellite = SatelliteName(record.satellite);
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
        std::string(KindName(record.kind)),
    };
    if (database_.Kind() == Engine::Postgres) {
        AddFramePostgres(frameValues, record, satellite);
        return;
    }
    const std::vector<Row> rows = database_.Query(kInsertFrame, frameValues);
    if (rows.empty()) return;  // stored before
    ++storedSqlite_;
    AddChildrenSqlite(IntegerOf(rows[0][0]), record);
}

void ArchiveWriter::AddChildrenSqlite(int64_t frameId, const exporter::FrameRecord& record) {
    const std::string satellite = SatelliteName(record.satellite);
    for (const exporter::ChannelReading& reading : record.channels) {
        database_.Send("INSERT INTO readings (frame_id, channel_id, time_ms, raw, value) VALUES ($1, $2, $3, $4, $5)",
                       {frameId, ChannelId(satellite, reading), TimeValue(record), int64_t{reading.raw},
                        double{reading.value}});
    }
    for (const auto& [name, value] : StatusPairs(record.status)) {
        database_.Send("INSERT INTO status_fields (frame_id, name, value) VALUES ($1, $2, $3)",
                       {frameId, name, value});
    }
    if (IsBroadcast(record.kind)) {
        database_.Send("INSERT INTO broadcasts (frame_id, kind, text) VALUES ($1, $2, $3)",
                       {frameId, std::string(KindName(record.kind)), exporter::ScreenText(record.broadcast)});
    }
    if (record.clock != exporter::ClockKnown::None) {
        const decode::ClockComparison& clocks = record.clocks;
        const bool both = record.clock == exporter::ClockKnown::Both;
        database_.Send("INSERT INTO clocks (frame_id, spacecraft, spacecraft_s, ground, ground_s, difference)"
                       " VALUES ($1, $2, $3, $4, $5, $6)",
                       {frameId, ClockText(clocks.spacecraft), int64_t{clocks.spacecraftSeconds},
                        both ? Value{ClockText(clocks.ground)} : Value{},
                        both ? Value{int64_t{clocks.groundSeconds}} : Value{},
                        both ? Value{clocks.difference} : Value{}});
    }
}

void ArchiveWriter::AddFramePostgres(const Values& frameValues, const exporter::FrameRecord& record,
                                     const std::string& satellite) {
    Values values = frameValues;
    std::vector<int64_t> channelIds;
    for (const exporter::ChannelReading& reading : record.channels) channelIds.push_back(ChannelId(satellite, reading));
    auto number = [](const auto& item) { return std::to_string(item); };
    values.emplace_back(ArrayText(channelIds, number));
    values.emplace_back(ArrayText(record.channels, [](const exporter::ChannelReading& r) {
        return std::to_string(r.raw);
    }));
    values.emplace_back(ArrayText(record.channels, [](const exporter::ChannelReading& r) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.9g", double{r.value});
        return std::string(digits);
    }));
    const auto pairs = StatusPairs(record.status);
    values.emplace_back(ArrayText(pairs, [](const auto& pair) { return QuotedElement(pair.first); }));
    values.emplace_back(ArrayText(pairs, [](const auto& pair) { return QuotedElement(pair.second); }));
    values.push_back(IsBroadcast(record.kind) ? Value{exporter::ScreenText(record.broadcast)} : Value{});
    if (record.clock != exporter::ClockKnown::None) {
        const decode::ClockComparison& clocks = record.clocks;
        const bool both = record.clock == exporter::ClockKnown::Both;
        values.emplace_back(ClockText(clocks.spacecraft));
        values.emplace_back(int64_t{clocks.spacecraftSeconds});
        values.push_back(both ? Value{ClockText(clocks.ground)} : Value{});
        values.push_back(both ? Value{int64_t{clocks.groundSeconds}} : Value{});
        values.push_back(both ? Value{clocks.difference} : Value{});
    } else {
        values.resize(values.size() + 5);
    }
    database_.Send(kInsertFramePostgres, values);
}

int64_t ArchiveWriter::Finish() {
    const int64_t stored = database_.Kind() == Engine::Postgres ? database_.Sync() : storedSqlite_;
    storedSqlite_ = 0;
    for (const int64_t pass : touched_) {
        database_.Query("UPDATE passes SET frames = (SELECT count(*) FROM frames WHERE pass_id = $1),"
                        " first_ms = (SELECT min(time_ms) FROM frames WHERE pass_id = $1),"
                        " last_ms = (SELECT max(time_ms) FROM frames WHERE pass_id = $1) WHERE id = $1",
                        {pass});
        const std::vector<Row> removed =
            database_.Query("DELETE FROM passes WHERE id = $1 AND frames = 0 RETURNING id", {pass});
        if (!removed.empty() && pass == passId_) passId_ = 0;
    }
    touched_.clear();
    // The open pass goes on in the next transaction, as the live archive's do.
    if (passId_ != 0) touched_.insert(passId_);
    return stored;
}

void ArchiveWriter::Forget() {
    passId_ = 0;
    touched_.clear();
    channels_.clear();
    storedSqlite_ = 0;
}

}  // namespace archive
