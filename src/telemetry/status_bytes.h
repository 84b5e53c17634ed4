// SPDX-License-Identifier: GPL-3.0-or-later
// The status-byte line of page 1: binary forms for PACSAT, WEBER, LUSAT and
// ITMSAT, the hexadecimal text form for DOVE.
#pragma once

#include <cstdint>

#include "decode/received_frame.h"
#include "decode/satellite_config.h"

namespace telemetry {

enum class StatusForm : unsigned char {
    None,    // IY2SAT, or no satellite: no line
    Pacsat,  // binary, four TX digits
    Dove,    // hexadecimal text
    Binary,  // WEBER, LUSAT, ITMSAT: binary, three TX digits
};

// The fields of one status frame, each as the line shows it (TX digits
// already inverted where the line inverts them).
struct StatusFields {
    StatusForm form;
    unsigned tx[4];  // binary forms: the TX digits, txDigits of them
    int txDigits;
    unsigned bcr;      // every form
    unsigned pwrc[3];  // binary forms: the PWRC digits in the line's order
    unsigned bt;
    unsigned wc;
    unsigned edac;
    unsigned txa;  // DOVE
    unsigned txb;
    unsigned txPower;
    unsigned sbt;
};

// The status fields of a status frame of `satellite` (a SatelliteTable index).
StatusFields DecodeStatusBytes(const decode::ReceivedFrame& frame, uint8_t satellite);

// One field of the status line, in the line's order: the line writes it
// as its name, a colon and its value. A number stands in `width` columns
// of hexadecimal; a field of digits ("TX", "PWRC") is its values' hex
// digits side by side, each as wide as it needs.
struct StatusLineField {
    const char* name;
    bool number;
    int width;          // a number's
    unsigned value[4];  // a number in value[0]
    int count;          // of value
};
constexpr int kStatusFieldCount = 6;  // the binary forms have the most

// The fields of the form's line into `fields`, and how many there are
// (none for a form without a line).
int StatusFieldsOf(const StatusFields& fields, StatusLineField* out);

// The value of a field of digits as the line writes it, into `text`.
void FormatStatusDigits(const StatusLineField& field, char* text, int size);

// The status-byte line of the fields into `line`; false, with `line`
// untouched, for a form without one.
bool FormatStatusLine(const StatusFields& fields, char* line, int size);

// Blanks the status row (the default row, or the layout's), then writes the
// line of the fields there, if their form has one.
void ShowStatusBytes(const decode::SatelliteConfig& config, const StatusFields& fields);

}  // namespace telemetry
