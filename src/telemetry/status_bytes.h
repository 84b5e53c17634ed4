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

// The status-byte line of the fields into `line`; false, with `line`
// untouched, for a form without one.
bool FormatStatusLine(const StatusFields& fields, char* line, int size);

// Blanks the status row (the default row, or the layout's), then writes the
// line of the fields there, if their form has one.
void ShowStatusBytes(const decode::SatelliteConfig& config, const StatusFields& fields);

}  // namespace telemetry
