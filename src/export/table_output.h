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
#include <string>
#include <string_view>

#include "export/pass_decoder.h"

namespace exporter {

void WriteCsvHeader(std::FILE* out);
void WriteCsvRows(std::FILE* out, const FrameRecord& record);
void WriteJsonLine(std::FILE* out, const FrameRecord& record);

// The fields as the tables write them, which the archive's tables write
// the same way.

// Bytes of the PC's character set as UTF-8 of their screen glyphs.
std::string ScreenText(std::string_view bytes);

// A field quoted as RFC 4180 asks, when it needs it.
std::string CsvField(std::string_view text);

// A JSON string of UTF-8 text, quoted, with its quotes, backslashes and
// control characters escaped.
std::string JsonString(std::string_view utf8);

// "%.3f", the page's three decimals, without its field width.
std::string Decimals(double value);

// A satellite's name, "" for none.
const char* SatelliteName(uint8_t satellite);

// The display's name ("telemetry", "status", ..., "other" for none).
const char* KindName(control::Display kind);

// A clock as "1994-05-21 09:05:07".
std::string ClockText(const decode::ClockReading& clock);

}  // namespace exporter
