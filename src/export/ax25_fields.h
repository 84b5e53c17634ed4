// SPDX-License-Identifier: GPL-3.0-or-later
// The AX.25 header of a received frame as data: addresses with their SSIDs,
// the digipeaters and whether each has repeated the frame, the control
// field and its kind, and the PID. Read from the frame's bytes with the
// header text's own reading of them (decode/ax25_reading.h), so the fields
// and the text always tell of the same frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace exporter {

struct Ax25Address {
    std::string callsign;  // without its padding blanks, raw bytes
    uint8_t ssid;
    bool repeated;  // the H bit: only a digipeater's means anything
};

struct Ax25Fields {
    Ax25Address destination;
    // False when the destination carries the last-address mark: the field
    // ends there, and the bytes behind it are the control field and the
    // rest, as the header text reads them too.
    bool hasSource;
    Ax25Address source;
    std::vector<Ax25Address> digipeaters;
    // False when no address of the frame carries the last-address mark, or
    // the frame ends before its control field: then only the destination
    // and the source are known.
    bool complete;
    uint8_t control;
    const char* frameType;    // "I", "RR", "RNR", "REJ", "SREJ", "UI", "SABM", ..., "U" for another U frame
    std::optional<uint8_t> pid;  // I and UI frames
};

// `count` is at least 14 (two addresses).
Ax25Fields ReadAx25Fields(const uint8_t* frame, int count);

}  // namespace exporter
