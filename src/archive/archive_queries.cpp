// SPDX-License-Identifier: GPL-3.0-or-later
// The queries, each built from fixed pieces of text with every value bound.
#include "archive/archive_queries.h"

#include <cctype>
#include <cinttypes>
#include <cstring>
#include <map>

#include "archive/archive_writer.h"
#include "decode/satellite_config.h"
#include "export/line_sources.h"
#include "export/pass_decoder.h"
#include "export/table_output.h"

namespace archive {

namespace {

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

std::string TimeOrDash(const Value& value) { return IsNull(value) ? "-" : exporter::TimeText(IntegerOf(value)); }

std::string JsonTime(const Value& value) {
    return IsNull(value) ? "null" : exporter::JsonString(exporter::TimeText(IntegerOf(value)));
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

uint8_t SatelliteIndex(const std::string& name) {
    for (uint8_t i = 0; i < decode::kSatelliteCount; ++i) {
        if (name == decode::SatelliteTable[i]) return i;
    }
    return decode::kNoSatellite;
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

int64_t ListPasses(Database& database, const Selection& selection, TableForm form, std::FILE* out) {
    Values values;
    Conditions where(values);
    if (!selection.satellite.empty()) where.Add("satellite = ?", selection.satellite);
    if (!selection.station.empty()) where.Add("station = ?", selection.station);
    SelectTimes(where, selection, "first_ms");
    const std::string sql = "SELECT id, station, satellite, first_ms, last_ms, frames, source FROM passes" +
                            where.Text() + " ORDER BY first_ms IS NULL, first_ms, id";
    if (form == TableForm::Csv) std::fputs("pass,station,satellite,first,last,frames,source\r\n", out);
    if (form == TableForm::Text) {
        std::fprintf(out, "%6s  %-12s %-9s %-24s %-24s %7s  %s\n", "pass", "station", "satellite", "first (UTC)",
                     "last (UTC)", "frames", "source");
    }
    int64_t count = 0;
    database.Each(sql, values, [&](const Row& row) {
        ++count;
        const std::string satellite = TextOf(row[2]).empty() ? "-" : TextOf(row[2]);
        switch (form) {
        case TableForm::Text:
            std::fprintf(out, "%6" PRId64 "  %-12s %-9s %-24s %-24s %7" PRId64 "  %s\n", IntegerOf(row[0]),
                         TextOf(row[1]).c_str(), satellite.c_str(), TimeOrDash(row[3]).c_str(),
                         TimeOrDash(row[4]).c_str(), IntegerOf(row[5]), TextOf(row[6]).c_str());
            break;
        case TableForm::Csv:
            std::fprintf(out, "%" PRId64 ",%s,%s,%s,%s,%" PRId64 ",%s\r\n", IntegerOf(row[0]),
                         exporter::CsvField(TextOf(row[1])).c_str(), exporter::CsvField(TextOf(row[2])).c_str(),
                         IsNull(row[3]) ? "" : exporter::TimeText(IntegerOf(row[3])).c_str(),
                         IsNull(row[4]) ? "" : exporter::TimeText(IntegerOf(row[4])).c_str(), IntegerOf(row[5]),
                         exporter::CsvField(TextOf(row[6])).c_str());
            break;
        case TableForm::Jsonl:
            std::fprintf(out,
                         "{\"pass\":%" PRId64 ",\"station\":%s,\"satellite\":%s,\"first\":%s,\"last\":%s,"
                         "\"frames\":%" PRId64 ",\"source\":%s}\n",
                         IntegerOf(row[0]), exporter::JsonString(TextOf(row[1])).c_str(), exporter::JsonString(TextOf(row[2])).c_str(),
                         JsonTime(row[3]).c_str(), JsonTime(row[4]).c_str(), IntegerOf(row[5]),
                         exporter::JsonString(TextOf(row[6])).c_str());
            break;
        }
    });
    return count;
}

std::vector<exporter::PlotSeries> ReadSeries(Database& database, const std::vector<std::string>& items,
                                             const Selection& selection, std::string& unmatched) {
    std::vector<exporter::PlotSeries> series;
    std::map<int64_t, size_t> byChannel;  // channel number to its series
    const uint8_t satellite = SatelliteIndex(selection.satellite);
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
            where.Add("EXISTS (SELECT 1 FROM frames f WHERE f.id = r.frame_id AND f.station = ?)", selection.station);
        }
        const std::string sql =
            "SELECT r.time_ms, c.channel, c.name, c.units, r.value, r.frame_id FROM readings r"
            " JOIN channels c ON c.id = r.channel_id" +
            where.Text() + " ORDER BY r.time_ms, r.frame_id";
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

void WriteSeriesCsv(const std::vector<exporter::PlotSeries>& series, std::FILE* out) {
    std::fputs("time,satellite,channel,name,value,units\r\n", out);
    for (const exporter::PlotSeries& s : series) {
        const std::string satellite = exporter::SatelliteName(s.satellite);
        for (const exporter::PlotPoint& point : s.points) {
            std::fprintf(out, "%s,%s,%u,%s,%s,%s\r\n", exporter::TimeText(point.timeMs).c_str(), satellite.c_str(),
                         unsigned{s.channel}, exporter::CsvField(s.name).c_str(), exporter::Decimals(point.value).c_str(),
                         exporter::CsvField(s.units).c_str());
        }
    }
}

void WriteSeriesJsonl(const std::vector<exporter::PlotSeries>& series, std::FILE* out) {
    for (const exporter::PlotSeries& s : series) {
        const std::string satellite = exporter::JsonString(exporter::SatelliteName(s.satellite));
        const std::string name = exporter::JsonString(s.name);
        const std::string units = exporter::JsonString(s.units);
        for (const exporter::PlotPoint& point : s.points) {
            std::fprintf(out, "{\"time\":%s,\"satellite\":%s,\"channel\":%u,\"name\":%s,\"value\":%s,\"units\":%s}\n",
                         exporter::JsonString(exporter::TimeText(point.timeMs)).c_str(), satellite.c_str(), unsigned{s.channel},
                         name.c_str(), exporter::Decimals(point.value).c_str(), units.c_str());
        }
    }
}

namespace {

struct ExportedFrame {
    Row frame;  // id, time_ms, station, satellite, kind, header, bytes, pass_id
    std::vector<Row> readings;
    std::vector<Row> status;
    Row broadcast;
    Row clock;
};

void WriteFrameJson(const ExportedFrame& f, std::FILE* out) {
    std::string line = "{\"frame\":" + std::to_string(IntegerOf(f.frame[0])) +
                       ",\"pass\":" + std::to_string(IntegerOf(f.frame[7])) + ",\"time\":" + JsonTime(f.frame[1]) +
                       ",\"station\":" + exporter::JsonString(TextOf(f.frame[2])) +
                       ",\"satellite\":" + exporter::JsonString(TextOf(f.frame[3])) + ",\"kind\":" + exporter::JsonString(TextOf(f.frame[4])) +
                       ",\"header\":" + exporter::JsonString(TextOf(f.frame[5])) + ",\"bytes\":" + exporter::JsonString(TextOf(f.frame[6]));
    if (!f.readings.empty()) {
        line += ",\"channels\":[";
        for (size_t i = 0; i < f.readings.size(); ++i) {
            const Row& r = f.readings[i];  // frame_id, channel, name, units, raw, value
            if (i > 0) line += ',';
            line += "{\"channel\":" + std::to_string(IntegerOf(r[1])) + ",\"name\":" + exporter::JsonString(TextOf(r[2])) +
                    ",\"raw\":" + std::to_string(IntegerOf(r[4])) + ",\"value\":" + exporter::Decimals(RealOf(r[5])) +
                    ",\"units\":" + exporter::JsonString(TextOf(r[3])) + "}";
        }
        line += "]";
    }
    if (!f.status.empty()) {
        line += ",\"status\":{";
        for (size_t i = 0; i < f.status.size(); ++i) {
            if (i > 0) line += ',';
            line += exporter::JsonString(TextOf(f.status[i][1])) + ":" + exporter::JsonString(TextOf(f.status[i][2]));
        }
        line += "}";
    }
    if (!f.broadcast.empty()) line += ",\"broadcast\":" + exporter::JsonString(TextOf(f.broadcast[1]));
    if (!f.clock.empty()) {
        // frame_id, spacecraft, spacecraft_s, ground, ground_s, difference
        line += ",\"clock\":{\"spacecraft\":" + exporter::JsonString(TextOf(f.clock[1]));
        if (!IsNull(f.clock[3])) {
            char difference[40];
            std::snprintf(difference, sizeof difference, "%.0f", RealOf(f.clock[5]));
            line += ",\"ground\":" + exporter::JsonString(TextOf(f.clock[3])) + ",\"difference\":" + difference;
        }
        line += "}";
    }
    line += "}\n";
    std::fputs(line.c_str(), out);
}

}  // namespace

int64_t ExportFrames(Database& database, const Selection& selection, ExportTable table, std::FILE* out) {
    if (table == ExportTable::Readings) {
        std::fputs("frame,time,station,satellite,channel,name,raw,value,units\r\n", out);
    } else if (table == ExportTable::Frames) {
        std::fputs("frame,pass,time,station,satellite,kind,header,bytes\r\n", out);
    }
    int64_t written = 0;
    int64_t after = 0;
    for (;;) {
        // A page of frames at a time, with the parts of those frames, so a
        // year's export never holds more than a page.
        Values values;
        Conditions where(values);
        where.Add("id > ?", after);
        if (!selection.satellite.empty()) where.Add("satellite = ?", selection.satellite);
        if (!selection.station.empty()) where.Add("station = ?", selection.station);
        SelectTimes(where, selection, "time_ms");
        values.emplace_back(std::in_place_type<int64_t>, kExportPage);
        const std::string sql = "SELECT id, time_ms, station, satellite, kind, header, bytes, pass_id FROM frames" +
                                where.Text() + " ORDER BY id LIMIT $" + std::to_string(values.size());
        std::vector<ExportedFrame> frames;
        std::map<int64_t, size_t> index;
        database.Each(sql, values, [&](const Row& row) {
            index.emplace(IntegerOf(row[0]), frames.size());
            frames.push_back(ExportedFrame{row, {}, {}, {}, {}});
        });
        if (frames.empty()) break;
        const Values range{IntegerOf(frames.front().frame[0]), IntegerOf(frames.back().frame[0])};
        after = IntegerOf(frames.back().frame[0]);
        auto owner = [&](const Row& row) -> ExportedFrame* {
            const auto found = index.find(IntegerOf(row[0]));
            return found == index.end() ? nullptr : &frames[found->second];
        };
        if (table != ExportTable::Frames) {
            // Readings are kept by channel: each channel's rows of the page
            // are one range of its key, so no index by frame is kept up.
            // CROSS JOIN tells SQLite to go by channel.
            database.Each("SELECT r.frame_id, c.channel, c.name, c.units, r.raw, r.value FROM channels c"
                          " CROSS JOIN readings r WHERE r.channel_id = c.id AND r.frame_id BETWEEN $1 AND $2"
                          " ORDER BY r.frame_id, c.channel",
                          range, [&](const Row& row) {
                              if (ExportedFrame* f = owner(row)) f->readings.push_back(row);
                          });
        }
        if (table == ExportTable::Everything) {
            database.Each("SELECT frame_id, name, value FROM status_fields WHERE frame_id BETWEEN $1 AND $2"
                          " ORDER BY frame_id, place", range,
                          [&](const Row& row) {
                              if (ExportedFrame* f = owner(row)) f->status.push_back(row);
                          });
            database.Each("SELECT frame_id, text FROM broadcasts WHERE frame_id BETWEEN $1 AND $2", range,
                          [&](const Row& row) {
                              if (ExportedFrame* f = owner(row)) f->broadcast = row;
                          });
            database.Each("SELECT frame_id, spacecraft, spacecraft_s, ground, ground_s, difference FROM clocks"
                          " WHERE frame_id BETWEEN $1 AND $2",
                          range, [&](const Row& row) {
                              if (ExportedFrame* f = owner(row)) f->clock = row;
                          });
        }
        for (const ExportedFrame& f : frames) {
            ++written;
            const std::string time = IsNull(f.frame[1]) ? "" : exporter::TimeText(IntegerOf(f.frame[1]));
            if (table == ExportTable::Everything) {
                WriteFrameJson(f, out);
            } else if (table == ExportTable::Frames) {
                std::fprintf(out, "%" PRId64 ",%" PRId64 ",%s,%s,%s,%s,%s,%s\r\n", IntegerOf(f.frame[0]),
                             IntegerOf(f.frame[7]), time.c_str(), exporter::CsvField(TextOf(f.frame[2])).c_str(),
                             TextOf(f.frame[3]).c_str(), TextOf(f.frame[4]).c_str(),
                             exporter::CsvField(TextOf(f.frame[5])).c_str(), TextOf(f.frame[6]).c_str());
            } else {
                for (const Row& r : f.readings) {
                    std::fprintf(out, "%" PRId64 ",%s,%s,%s,%" PRId64 ",%s,%" PRId64 ",%s,%s\r\n",
                                 IntegerOf(f.frame[0]), time.c_str(), exporter::CsvField(TextOf(f.frame[2])).c_str(),
                                 TextOf(f.frame[3]).c_str(), IntegerOf(r[1]), exporter::CsvField(TextOf(r[2])).c_str(),
                                 IntegerOf(r[4]), exporter::Decimals(RealOf(r[5])).c_str(),
                                 exporter::CsvField(TextOf(r[3])).c_str());
                }
            }
        }
    }
    return written;
}

}  // namespace archive
