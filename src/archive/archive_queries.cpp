// SPDX-License-Identifier: GPL-3.0-or-later
// The queries, each built from fixed pieces of text with every value bound.
#include "archive/archive_queries.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <functional>
#include <map>

#include "archive/archive_writer.h"
#include "decode/satellite_config.h"
#include "export/line_sources.h"
#include "export/pass_decoder.h"
#include "export/table_output.h"
#include "telemetry/decimal_text.h"

namespace archive {

namespace {

// A reading's value as the page computed it: the archive keeps the page's
// float, so the narrowing gives it back exactly.
float PageFloat(double value) {
    return static_cast<float>(value);
}

constexpr int64_t kDayMs = 86400000;
constexpr int kExportPage = 1000;

// A WHERE clause of conditions with numbered values.
class Conditions {
public:
    explicit Conditions(Values& values) : values_(values) {}
    // `condition` holds "?" where the value's number goes.
    void Add(const std::string& condition, Value value) {
        values_.push_back(std::move(value));
        std::string text = condition;
        const size_t mark = text.find('?');
        text.replace(mark, 1, "$" + std::to_string(values_.size()));
        text_ += (text_.empty() ? " WHERE " : " AND ") + text;
    }
    void AddPlain(const std::string& condition) { text_ += (text_.empty() ? " WHERE " : " AND ") + condition; }
    const std::string& Text() const { return text_; }

private:
    Values& values_;
    std::string text_;
};

void SelectTimes(Conditions& where, const Selection& selection, const char* column) {
    if (selection.fromMs) where.Add(std::string(column) + " >= ?", *selection.fromMs);
    if (selection.toMs) where.Add(std::string(column) + " <= ?", *selection.toMs);
}

void AddTime(exporter::JsonObject& object, const Value& value) {
    if (IsNull(value)) {
        object.Null();
    } else {
        object.String(exporter::TimeText(IntegerOf(value)));
    }
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}


}  // namespace

std::optional<int64_t> ParseTime(const std::string& text, bool end) {
    constexpr size_t kDateLength = 10;    // 2026-01-01
    constexpr size_t kMinuteLength = 16;  // 2026-01-01T10:00
    if (text.size() == kDateLength) {
        const std::optional<int64_t> midnight = exporter::ParseUtcTime(text + " 00:00:00");
        if (!midnight) return std::nullopt;
        return end ? *midnight + kDayMs - 1 : *midnight;
    }
    // A time to the minute stands for its first second.
    if (text.size() >= kMinuteLength && (text.size() == kMinuteLength || text[kMinuteLength] == 'Z')) {
        std::string seconds = text;
        seconds.insert(kMinuteLength, ":00");
        return exporter::ParseUtcTime(seconds);
    }
    return exporter::ParseUtcTime(text);
}

namespace {

constexpr const char* kPassColumns =
    "SELECT p.id, s.name, p.satellite, p.first_ms, p.last_ms, p.frames, p.source FROM passes p"
    " JOIN stations s ON s.id = p.station_id";

PassRow PassOf(const Row& row) {
    auto time = [](const Value& value) {
        return IsNull(value) ? std::nullopt : std::optional<int64_t>(IntegerOf(value));
    };
    return PassRow{IntegerOf(row[0]), TextOf(row[1]), TextOf(row[2]), time(row[3]), time(row[4]), IntegerOf(row[5]),
                   TextOf(row[6])};
}

}  // namespace

std::optional<PassRow> FindPass(Database& database, int64_t id) {
    std::optional<PassRow> pass;
    database.Each(std::string(kPassColumns) + " WHERE p.id = $1", {id}, [&](const Row& row) { pass = PassOf(row); });
    return pass;
}

void EachPass(Database& database, const Selection& selection, PassOrder order,
              const std::function<void(const PassRow&)>& take) {
    Values values;
    Conditions where(values);
    if (!selection.satellite.empty()) where.Add("p.satellite = ?", selection.satellite);
    if (!selection.station.empty()) where.Add("s.name = ?", selection.station);
    SelectTimes(where, selection, "p.first_ms");
    std::string sql = kPassColumns + where.Text() +
        (order == PassOrder::OldestFirst ? " ORDER BY p.first_ms IS NULL, p.first_ms, p.id"
                                         : " ORDER BY p.first_ms IS NULL, p.first_ms DESC, p.id DESC");
    if (selection.rowLimit > 0) {
        values.emplace_back(selection.rowLimit);
        sql += " LIMIT $" + std::to_string(values.size());
    }
    database.Each(sql, values, [&](const Row& row) { take(PassOf(row)); });
}

std::string PassJson(const PassRow& pass) {
    exporter::JsonObject object;
    object.Key("pass").Number(pass.id).Key("station").String(pass.station);
    if (pass.satellite.empty()) {
        object.Key("satellite").Null();
    } else {
        object.Key("satellite").String(pass.satellite);
    }
    for (const auto& [key, time] : {std::pair{"first", pass.firstMs}, std::pair{"last", pass.lastMs}}) {
        if (time) {
            object.Key(key).String(exporter::TimeText(*time));
        } else {
            object.Key(key).Null();
        }
    }
    object.Key("frames").Number(pass.frames).Key("source").String(pass.source);
    return object.Close();
}

int64_t ListPasses(Database& database, const Selection& selection, TableForm form, std::FILE* out) {
    if (form == TableForm::Csv) std::fputs("pass,station,satellite,first,last,frames,source\r\n", out);
    if (form == TableForm::Text) {
        std::fprintf(out, "%6s  %-12s %-9s %-24s %-24s %7s  %s\n", "pass", "station", "satellite", "first (UTC)",
                     "last (UTC)", "frames", "source");
    }
    int64_t count = 0;
    auto time = [](const std::optional<int64_t>& ms, const char* none) {
        return ms ? exporter::TimeText(*ms) : std::string(none);
    };
    EachPass(database, selection, PassOrder::OldestFirst, [&](const PassRow& pass) {
        ++count;
        switch (form) {
        case TableForm::Text:
            std::fprintf(out, "%6" PRId64 "  %-12s %-9s %-24s %-24s %7" PRId64 "  %s\n", pass.id,
                         pass.station.c_str(), pass.satellite.empty() ? "-" : pass.satellite.c_str(),
                         time(pass.firstMs, "-").c_str(), time(pass.lastMs, "-").c_str(), pass.frames,
                         pass.source.c_str());
            break;
        case TableForm::Csv:
            std::fprintf(out, "%" PRId64 ",%s,%s,%s,%s,%" PRId64 ",%s\r\n", pass.id,
                         exporter::CsvField(pass.station).c_str(), exporter::CsvField(pass.satellite).c_str(),
                         time(pass.firstMs, "").c_str(), time(pass.lastMs, "").c_str(), pass.frames,
                         exporter::CsvField(pass.source).c_str());
            break;
        case TableForm::Jsonl:
            std::fprintf(out, "%s\n", PassJson(pass).c_str());
            break;
        }
    });
    return count;
}

std::vector<PassFrame> ReadPassFrames(Database& database, int64_t pass) {
    std::vector<PassFrame> frames;
    database.Each(
        "SELECT f.id, f.bytes, f.time_ms, sf.digest FROM receptions e JOIN frames f ON f.id = e.frame_id"
        " LEFT JOIN satellite_files sf ON sf.id = f.files_id WHERE e.pass_id = $1"
        " ORDER BY e.position, e.id",
        {pass}, [&](const Row& row) {
            frames.push_back(PassFrame{IntegerOf(row[0]), std::get<Blob>(row[1]), row[2], row[3]});
        });
    return frames;
}

int16_t PassFrameSource::Next(uint8_t* frame, std::optional<int64_t>& timeMs) {
    if (next_ == frames_.size()) return -1;
    const PassFrame& stored = frames_[next_++];
    const size_t count = std::min(stored.bytes.bytes.size(), size_t{serial::kMaximumFrame});
    std::memcpy(frame, stored.bytes.bytes.data(), count);
    timeMs = IsNull(stored.timeMs) ? std::nullopt : std::optional<int64_t>(IntegerOf(stored.timeMs));
    return static_cast<int16_t>(count);
}

std::vector<exporter::PlotSeries> ReadSeries(Database& database, const std::vector<std::string>& items,
                                             const Selection& selection, std::string& unmatched) {
    std::vector<exporter::PlotSeries> series;
    std::map<int64_t, size_t> byChannel;  // channel number to its series
    const uint8_t satellite = exporter::SatelliteNamed(selection.satellite);
    for (const std::string& item : items) {
        Values values;
        Conditions where(values);
        where.Add("c.satellite = ?", selection.satellite);
        char* end = nullptr;
        const long number = std::strtol(item.c_str(), &end, 10);
        if (!item.empty() && *end == '\0') {
            where.Add("c.channel = ?", int64_t{number});
        } else {
            where.Add("lower(c.name) = ?", Lower(item));
        }
        where.AddPlain("r.time_ms IS NOT NULL");
        SelectTimes(where, selection, "r.time_ms");
        if (!selection.station.empty()) {
            where.Add("EXISTS (SELECT 1 FROM receptions e JOIN stations s ON s.id = e.station_id"
                      " WHERE e.frame_id = r.frame_id AND s.name = ?)",
                      selection.station);
        }
        std::string sql =
            "SELECT r.time_ms, c.channel, c.name, c.units, r.value, r.frame_id FROM channels c"
            " JOIN readings r ON r.channel_id = c.id" +
            where.Text() + " ORDER BY r.time_ms, r.frame_id, r.place";
        if (selection.rowLimit > 0) {
            values.emplace_back(selection.rowLimit);
            sql += " LIMIT $" + std::to_string(values.size());
        }
        bool found = false;
        database.Each(sql, values, [&](const Row& row) {
            found = true;
            const int64_t channel = IntegerOf(row[1]);
            auto at = byChannel.find(channel);
            if (at == byChannel.end()) {
                at = byChannel.emplace(channel, series.size()).first;
                series.push_back(exporter::PlotSeries{satellite, static_cast<uint8_t>(channel), TextOf(row[2]),
                                                      TextOf(row[3]), {}});
            }
            series[at->second].points.push_back(exporter::PlotPoint{static_cast<int>(IntegerOf(row[5])), true,
                                                                    IntegerOf(row[0]), RealOf(row[4])});
        });
        if (!found && unmatched.empty()) unmatched = item;
    }
    return series;
}

std::string SeriesTitle(const std::string& satellite, const std::vector<exporter::PlotSeries>& series) {
    // The terminal's time axis names the clock only; the title names the days.
    std::string title = satellite + " from the archive";
    int64_t firstMs = INT64_MAX, lastMs = INT64_MIN;
    for (const exporter::PlotSeries& s : series) {
        if (s.points.empty()) continue;
        firstMs = std::min(firstMs, s.points.front().timeMs);
        lastMs = std::max(lastMs, s.points.back().timeMs);
    }
    if (firstMs <= lastMs) {
        title += ", " + exporter::TimeText(firstMs).substr(0, 10) + " to " + exporter::TimeText(lastMs).substr(0, 10);
    }
    return title;
}

void WriteSeriesCsv(const std::vector<exporter::PlotSeries>& series, std::FILE* out) {
    std::fputs("time,satellite,channel,name,value,units\r\n", out);
    for (const exporter::PlotSeries& s : series) {
        const std::string satellite = exporter::SatelliteName(s.satellite);
        for (const exporter::PlotPoint& point : s.points) {
            std::fprintf(out, "%s,%s,%u,%s,%s,%s\r\n", exporter::TimeText(point.timeMs).c_str(), satellite.c_str(),
                         unsigned{s.channel}, exporter::CsvField(s.name).c_str(), telemetry::ThreeDecimals(PageFloat(point.value)).c_str(),
                         exporter::CsvField(s.units).c_str());
        }
    }
}

void WriteSeriesJsonl(const std::vector<exporter::PlotSeries>& series, std::FILE* out) {
    for (const exporter::PlotSeries& s : series) {
        for (const exporter::PlotPoint& point : s.points) {
            exporter::JsonObject reading;
            reading.Key("time").String(exporter::TimeText(point.timeMs));
            reading.Key("satellite").String(exporter::SatelliteName(s.satellite));
            reading.Key("channel").Number(s.channel).Key("name").String(s.name);
            reading.Key("value").Decimal(PageFloat(point.value)).Key("units").String(s.units);
            std::fprintf(out, "%s\n", reading.Close().c_str());
        }
    }
}

namespace {

struct ExportedFrame {
    Row frame;  // id, time_ms, satellite, kind, bytes
    std::vector<Row> receptions;  // frame_id, station, time_ms, source, position, pass_id
    std::vector<Row> readings;    // frame_id, channel, name, units, raw, value
    std::vector<Row> status;      // frame_id, name, value, number
    Row broadcast;                // frame_id, text
    Row clock;                    // frame_id, spacecraft, spacecraft_s, ground, ground_s, difference
    Row power;                    // frame_id, array_c, array_p, bat_ch_cur, ifb, i_plus_10v
};

chain::Display DisplayNamed(const std::string& name) {
    for (const chain::Display kind :
         {chain::Display::Telemetry, chain::Display::Status, chain::Display::Lstat, chain::Display::Bbstat,
          chain::Display::Pblist, chain::Display::Uptime}) {
        if (name == exporter::KindName(kind)) return kind;
    }
    return chain::Display::None;
}

// The frame as the export writes it, from what the archive keeps: the
// header and text made again from the bytes by the same formatter, the
// rest as stored, and the receptions of it.
void WriteFrameJson(const ExportedFrame& f, std::FILE* out) {
    exporter::FrameRecord text{};
    const Blob& bytes = std::get<Blob>(f.frame[4]);
    exporter::ReadFrameText(bytes.bytes.data(), bytes.bytes.size(), text);
    exporter::FrameJson frame{};
    frame.number = IntegerOf(f.frame[0]);
    if (!IsNull(f.frame[1])) frame.timeMs = IntegerOf(f.frame[1]);
    frame.satellite = TextOf(f.frame[2]);
    frame.header = exporter::ScreenText(text.header);
    frame.fields = text.fields;
    frame.kind = DisplayNamed(TextOf(f.frame[3]));
    frame.text = exporter::ScreenLines(text.text);
    for (const Row& r : f.readings) {
        frame.channels.push_back({static_cast<unsigned>(IntegerOf(r[1])), TextOf(r[2]),
                                  static_cast<unsigned>(IntegerOf(r[4])), PageFloat(RealOf(r[5])), TextOf(r[3])});
    }
    if (!f.power.empty()) {
        telemetry::PowerFigures power{};
        power.arrayC = static_cast<float>(RealOf(f.power[1]));
        power.arrayP = static_cast<float>(RealOf(f.power[2]));
        power.batChCur = static_cast<float>(RealOf(f.power[3]));
        power.ifb = static_cast<float>(RealOf(f.power[4]));
        power.iPlus10V = static_cast<float>(RealOf(f.power[5]));
        frame.power = power;
    }
    for (const Row& r : f.status) frame.status.push_back({TextOf(r[1]), TextOf(r[2]), !IsNull(r[3])});
    if (!f.broadcast.empty()) frame.broadcast = TextOf(f.broadcast[1]);
    if (!f.clock.empty()) {
        const bool ground = !IsNull(f.clock[3]);
        frame.clock = exporter::JsonClock{TextOf(f.clock[1]), IntegerOf(f.clock[2]), ground,
                                          TextOf(f.clock[3]), IntegerOf(f.clock[4]),
                                          static_cast<int64_t>(RealOf(f.clock[5]))};
    }
    exporter::JsonArray receptions;
    for (const Row& r : f.receptions) {
        exporter::JsonObject reception;
        reception.Key("station").String(TextOf(r[1]));
        AddTime(reception.Key("time"), r[2]);
        reception.Key("source").String(TextOf(r[3])).Key("position").Number(IntegerOf(r[4]));
        reception.Key("pass").Number(IntegerOf(r[5]));
        receptions.Add(reception.Close());
    }
    frame.more = "\"receptions\":" + receptions.Close();
    std::fprintf(out, "%s\n", exporter::FrameJsonText(frame).c_str());
}

// "$2, $3, ...": the places of `count` values after the first `before`.
std::string Places(size_t before, size_t count) {
    std::string places;
    for (size_t i = 0; i < count; ++i) places += (i == 0 ? "$" : ", $") + std::to_string(before + i + 1);
    return places;
}

// The frames' stations, in the order they heard it, joined for a CSV field.
std::string Stations(const ExportedFrame& f) {
    std::string stations;
    for (const Row& r : f.receptions) {
        const std::string name = TextOf(r[1]);
        if ((";" + stations + ";").find(";" + name + ";") != std::string::npos) continue;
        stations += (stations.empty() ? "" : ";") + name;
    }
    return stations;
}

}  // namespace

int64_t ExportFrames(Database& database, const Selection& selection, ExportTable table, std::FILE* out) {
    if (table == ExportTable::Readings) {
        std::fputs("frame,time,station,satellite,channel,name,raw,value,units\r\n", out);
    } else if (table == ExportTable::Frames) {
        std::fputs("frame,pass,time,station,satellite,kind,header,bytes\r\n", out);
    }
    int64_t written = 0;
    // Timed frames in time order, a page at a time from where the last one
    // ended, so a day's export reads the day's frames only, however large
    // the archive; then, with no range of time asked for, the untimed ones.
    bool timed = true;
    int64_t afterMs = 0;
    int64_t afterId = 0;
    bool first = true;
    for (;;) {
        Values values;
        Conditions where(values);
        if (timed) {
            where.AddPlain("f.time_ms IS NOT NULL");
            if (!first) {
                values.push_back(afterMs);
                values.push_back(afterMs);
                values.push_back(afterId);
                where.AddPlain("(f.time_ms > $1 OR (f.time_ms = $2 AND f.id > $3))");
            }
            SelectTimes(where, selection, "f.time_ms");
        } else {
            where.AddPlain("f.time_ms IS NULL");
            where.Add("f.id > ?", afterId);
        }
        if (!selection.satellite.empty()) where.Add("f.satellite = ?", selection.satellite);
        if (!selection.station.empty()) {
            where.Add("EXISTS (SELECT 1 FROM receptions e JOIN stations s ON s.id = e.station_id"
                      " WHERE e.frame_id = f.id AND s.name = ?)",
                      selection.station);
        }
        const int64_t left = selection.rowLimit > 0 ? selection.rowLimit - written : kExportPage;
        if (left <= 0) break;
        values.emplace_back(std::in_place_type<int64_t>, std::min<int64_t>(kExportPage, left));
        const std::string sql = "SELECT f.id, f.time_ms, f.satellite, f.kind, f.bytes FROM frames f" + where.Text() +
                                (timed ? " ORDER BY f.time_ms, f.id" : " ORDER BY f.id") + " LIMIT $" +
                                std::to_string(values.size());
        std::vector<ExportedFrame> frames;
        std::map<int64_t, size_t> index;
        database.Each(sql, values, [&](const Row& row) {
            index.emplace(IntegerOf(row[0]), frames.size());
            frames.push_back(ExportedFrame{row, {}, {}, {}, {}, {}, {}});
        });
        first = false;
        if (frames.empty()) {
            if (!timed || selection.fromMs || selection.toMs) break;
            timed = false;
            afterId = 0;
            continue;
        }
        afterMs = IntegerOf(frames.back().frame[1]);
        afterId = IntegerOf(frames.back().frame[0]);
        Values ids;
        for (const ExportedFrame& f : frames) ids.push_back(f.frame[0]);
        const std::string in = " IN (" + Places(0, ids.size()) + ")";
        auto each = [&](const std::string& partSql, std::function<void(ExportedFrame&, const Row&)> take) {
            database.Each(partSql, ids, [&](const Row& row) {
                const auto found = index.find(IntegerOf(row[0]));
                if (found != index.end()) take(frames[found->second], row);
            });
        };
        Values receptionValues;
        std::string receptionSql =
            "SELECT e.frame_id, s.name, e.time_ms, e.source, e.position, e.pass_id FROM receptions e"
            " JOIN stations s ON s.id = e.station_id WHERE e.frame_id" + in;
        if (!selection.station.empty() && table == ExportTable::Frames) {
            // A station's table of frames is of its own receptions.
            receptionSql += " AND s.name = $" + std::to_string(ids.size() + 1);
            ids.push_back(selection.station);
        }
        each(receptionSql + " ORDER BY e.frame_id, e.time_ms, e.id",
             [](ExportedFrame& f, const Row& row) { f.receptions.push_back(row); });
        if (!selection.station.empty() && table == ExportTable::Frames) ids.pop_back();
        if (table != ExportTable::Frames) {
            each("SELECT r.frame_id, c.channel, c.name, c.units, r.raw, r.value FROM readings r"
                 " JOIN channels c ON c.id = r.channel_id WHERE r.frame_id" + in + " ORDER BY r.frame_id, r.place",
                 [](ExportedFrame& f, const Row& row) { f.readings.push_back(row); });
        }
        if (table == ExportTable::Everything) {
            each("SELECT frame_id, name, value, number FROM status_fields WHERE frame_id" + in +
                     " ORDER BY frame_id, place",
                 [](ExportedFrame& f, const Row& row) { f.status.push_back(row); });
            each("SELECT frame_id, text FROM broadcasts WHERE frame_id" + in,
                 [](ExportedFrame& f, const Row& row) { f.broadcast = row; });
            each("SELECT frame_id, spacecraft, spacecraft_s, ground, ground_s, difference FROM clocks"
                 " WHERE frame_id" + in,
                 [](ExportedFrame& f, const Row& row) { f.clock = row; });
            each("SELECT frame_id, array_c, array_p, bat_ch_cur, ifb, i_plus_10v FROM power_lines WHERE frame_id" + in,
                 [](ExportedFrame& f, const Row& row) { f.power = row; });
        }
        for (const ExportedFrame& f : frames) {
            ++written;
            const std::string time = IsNull(f.frame[1]) ? "" : exporter::TimeText(IntegerOf(f.frame[1]));
            const std::string satellite = TextOf(f.frame[2]);
            if (table == ExportTable::Everything) {
                WriteFrameJson(f, out);
            } else if (table == ExportTable::Frames) {
                // One row a reception: the station's time, pass and source.
                exporter::FrameRecord text{};
                const Blob& bytes = std::get<Blob>(f.frame[4]);
                exporter::ReadFrameText(bytes.bytes.data(), bytes.bytes.size(), text);
                for (const Row& r : f.receptions) {
                    std::fprintf(out, "%" PRId64 ",%" PRId64 ",%s,%s,%s,%s,%s,%s\r\n", IntegerOf(f.frame[0]),
                                 IntegerOf(r[5]), IsNull(r[2]) ? "" : exporter::TimeText(IntegerOf(r[2])).c_str(),
                                 exporter::CsvField(TextOf(r[1])).c_str(), satellite.c_str(),
                                 TextOf(f.frame[3]).c_str(),
                                 exporter::CsvField(exporter::ScreenText(text.header)).c_str(),
                                 TextOf(f.frame[4]).c_str());
                }
            } else {
                const std::string stations = exporter::CsvField(Stations(f));
                for (const Row& r : f.readings) {
                    std::fprintf(out, "%" PRId64 ",%s,%s,%s,%" PRId64 ",%s,%" PRId64 ",%s,%s\r\n",
                                 IntegerOf(f.frame[0]), time.c_str(), stations.c_str(), satellite.c_str(),
                                 IntegerOf(r[1]), exporter::CsvField(TextOf(r[2])).c_str(), IntegerOf(r[4]),
                                 telemetry::ThreeDecimals(PageFloat(RealOf(r[5]))).c_str(), exporter::CsvField(TextOf(r[3])).c_str());
                }
            }
        }
    }
    return written;
}

}  // namespace archive
