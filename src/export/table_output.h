// SPDX-License-Identifier: GPL-3.0-or-later
// The exported tables: CSV, one row per converted channel, and JSON Lines,
// one object per frame.
//
// CSV follows RFC 4180: CR LF line ends, a header row, fields with a comma,
// a quote or a line break quoted, quotes doubled. Texts from the frames are
// bytes of the PC's character set; both tables write them as UTF-8 of the
// glyphs the screen shows for them. Values carry three decimals, as the
// telemetry page shows them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/json_writer.h"
#include "export/pass_decoder.h"

namespace exporter {

void WriteCsvHeader(std::FILE* out);
void WriteCsvRows(std::FILE* out, const FrameRecord& record);
void WriteJsonLine(std::FILE* out, const FrameRecord& record);

// A field of the status line by the name the line gives it: "line" (the
// whole line) first, then each field, a number or, for the hexadecimal
// fields, a text of hex digits.
struct StatusField {
    std::string name;
    std::string text;  // UTF-8; the digits of a number
    bool number;
};
std::vector<StatusField> StatusFieldList(const telemetry::StatusFields& fields);

// A frame as its JSON object writes it, every text UTF-8: what the export
// decodes and what the archive keeps are written by this one writer, so
// the two agree field for field.
struct JsonChannel {
    unsigned channel;
    std::string name;
    unsigned raw;
    float value;
    std::string units;
};
struct JsonClock {
    std::string spacecraft;  // "1994-05-21 09:05:07"
    int64_t spacecraftSeconds;
    bool hasGround;
    std::string ground;
    int64_t groundSeconds;
    int64_t difference;
};
struct FrameJson {
    int64_t number;
    std::optional<int64_t> timeMs;
    std::string satellite;  // "" for none: null
    std::string header;
    Ax25Fields fields;
    chain::Display kind;
    std::string text;  // the information field as shown, its line breaks kept
    std::vector<JsonChannel> channels;
    std::optional<telemetry::PowerFigures> power;
    std::vector<StatusField> status;
    std::string broadcast;
    std::optional<JsonClock> clock;
    std::string more;  // members of the caller's own, JSON already ("\"a\":1,\"b\":2")
};
FrameJson JsonOfRecord(const FrameRecord& record);
std::string FrameJsonText(const FrameJson& frame);

// The fields as the tables write them, which the archive's tables write
// the same way.

// Bytes of the PC's character set as UTF-8 of their screen glyphs.
std::string ScreenText(std::string_view bytes);

// The same, a text's line breaks kept.
std::string ScreenLines(std::string_view bytes);

// A field quoted as RFC 4180 asks, when it needs it.
std::string CsvField(std::string_view text);

// A satellite's name, "" for none.
const char* SatelliteName(uint8_t satellite);
// The satellite of a name in any case ("pacsat"), kNoSatellite for none.
uint8_t SatelliteNamed(const std::string& name);

// The display's name ("telemetry", "status", ..., "other" for none).
const char* KindName(chain::Display kind);

// A clock as "1994-05-21 09:05:07".
std::string ClockText(const decode::ClockReading& clock);

}  // namespace exporter
