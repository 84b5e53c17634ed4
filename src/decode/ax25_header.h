// SPDX-License-Identifier: GPL-3.0-or-later
// The AX.25 header formatter: the bytes of a received frame become its text.
//
// Works in place on the addresses: callsign bytes are shifted down and SSID
// bytes become their hexadecimal characters. The information field of an I
// or UI frame stays in the buffer as received; in the frame's text its
// carriage returns are line feeds.
#pragma once

#include <cstddef>

#include "decode/received_frame.h"

namespace decode {

// Fills frame.text from frame.buffer[0 .. frame.count), which must be below
// the buffer's size (a zero is stored at frame.buffer[frame.count]); sets
// frame.infoField, and frame.infoPointer for a UI frame.
void FormatFrameText(ReceivedFrame& frame);

// An information field's characters as the frame's text shows them: every
// carriage return of text[0 .. length) becomes a line feed, in place.
void CarriageReturnsToLineFeeds(char* text, size_t length);

}  // namespace decode
