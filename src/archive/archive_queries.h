// SPDX-License-Identifier: GPL-3.0-or-later
// What an operator asks of the archive: the passes heard, a channel's
// readings over real time across passes, and the frames with their
// readings as tables.
//
// Times on the command line are UTC: "2026-12-22", "2026-12-22T13:11",
// "2026-12-22 13:11:36" or with ".123" and "Z". A date alone as the end of
// a range means the end of that day.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/database.h"
#include "export/frame_source.h"
#include "export/plot.h"

namespace archive {

// UTC milliseconds of a time text; `end` takes a bare date to its last
// millisecond. nullopt for a text that is not a time.
std::optional<int64_t> ParseTime(const std::string& text, bool end);

struct Selection {
    std::string satellite;  // "" for every one
    std::string station;    // "" for every one
    std::optional<int64_t> fromMs;
    std::optional<int64_t> toMs;  // inclusive
    // At most this many passes, frames, or readings of each channel; 0 for
    // all of them.
    int64_t rowLimit = 0;
};

enum class TableForm { Text, Csv, Jsonl };

struct PassRow {
    int64_t id;
    std::string station;
    std::string satellite;  // "" before any was heard
    std::optional<int64_t> firstMs;
    std::optional<int64_t> lastMs;
    int64_t frames;
    std::string source;
};

enum class PassOrder { OldestFirst, NewestFirst };

// The selected passes by the time of their first frame, those without
// times last.
void EachPass(Database& database, const Selection& selection, PassOrder order,
              const std::function<void(const PassRow&)>& take);

// The pass of that id, or nullopt.
std::optional<PassRow> FindPass(Database& database, int64_t id);

// A pass as one object of the JSON Lines table.
std::string PassJson(const PassRow& pass);

// The passes in order of their first frame (those without times last); the
// number of passes listed.
int64_t ListPasses(Database& database, const Selection& selection, TableForm form, std::FILE* out);

// A stored frame of a pass, in the order the station heard them.
struct PassFrame {
    int64_t id;
    Blob bytes;
    Value timeMs;
    Value digest;  // of the files that decoded it, none when not known
};
std::vector<PassFrame> ReadPassFrames(Database& database, int64_t pass);

// The frames of a pass handed to the export's decoding as a source of its own.
class PassFrameSource final : public exporter::FrameSource {
public:
    explicit PassFrameSource(const std::vector<PassFrame>& frames) : frames_(frames) {}
    int16_t Next(uint8_t* frame, std::optional<int64_t>& timeMs) override;
    exporter::InputFormat Format() const override { return exporter::InputFormat::Kiss; }

private:
    const std::vector<PassFrame>& frames_;
    size_t next_ = 0;
};

// The readings of the channels (numbers, or names compared without regard
// to case) of selection.satellite with a reception time in the range, one
// series for each channel number, in time order. `unmatched` gets the first
// item that found no reading.
std::vector<exporter::PlotSeries> ReadSeries(Database& database, const std::vector<std::string>& items,
                                             const Selection& selection, std::string& unmatched);

// The title of a plot of the series: the satellite and the days it spans.
std::string SeriesTitle(const std::string& satellite, const std::vector<exporter::PlotSeries>& series);

void WriteSeriesCsv(const std::vector<exporter::PlotSeries>& series, std::FILE* out);
void WriteSeriesJsonl(const std::vector<exporter::PlotSeries>& series, std::FILE* out);

enum class ExportTable { Readings, Frames, Everything };

// The selected frames in the order they were stored: Readings as CSV, one
// row per reading; Frames as CSV, one row per frame; Everything as JSON
// Lines, one object per frame with its bytes, readings, status fields,
// broadcast text and clock comparison. The number of frames written.
int64_t ExportFrames(Database& database, const Selection& selection, ExportTable table, std::FILE* out);

}  // namespace archive
