// SPDX-License-Identifier: GPL-3.0-or-later
// The address and control fields of a received frame, read once: the header
// text and the export's fields both take them from here, so the two never
// read a frame differently.
//
// Offsets count from the first byte of the destination address. An address
// is 7 bytes: six callsign characters shifted left by one, then the SSID
// byte (SSID in bits 1-4, bit 0 marking the last address). The walk stops
// behind the first address that carries the mark, the destination's
// included: a frame whose first address is marked last has a one-address
// field, and its control byte is the byte at 7.
#pragma once

#include <cstdint>

namespace decode {

constexpr int kAddressSize = 7;
constexpr int kCallsignSize = 6;

struct Ax25Reading {
    int addressCount;  // addresses walked, each wholly inside the count
    bool lastMarked;   // the walk ended at an address with the last-address mark
    bool hasControl;   // the mark was found and the control byte lies inside the count
    int controlAt;     // 7 * addressCount
    uint8_t control;
    bool carriesPid;  // an I or UI frame
    bool hasPid;      // ... whose PID byte lies inside the count
    uint8_t pid;
};

// Reads nothing at or past `count`, whatever the address field claims.
Ax25Reading ReadAx25Reading(const uint8_t* frame, int count);

// The two kinds that carry a PID and an information field; a UI frame is
// one whatever its poll/final bit.
inline bool IsIFrame(uint8_t control) { return (control & 0x01) == 0x00; }
inline bool IsUiFrame(uint8_t control) { return (control & 0x03) == 0x03 && (control & 0xEC) == 0x00; }

}  // namespace decode
