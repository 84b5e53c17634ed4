// SPDX-License-Identifier: GPL-3.0-or-later
// The AX.25 header formatter: the bytes of a received frame become its text.
//
// Works in place: callsign bytes are shifted down, SSID bytes become their
// hexadecimal characters, and carriage returns of an I or UI information
// field become line feeds in the frame's buffer itself.
#pragma once

#include "decode/received_frame.h"

namespace decode {

// Fills frame.text from frame.buffer[0 .. frame.count), which must be below
// the buffer's size (a zero is stored at frame.buffer[frame.count]); sets
// frame.infoField, and frame.infoPointer for a UI frame.
void FormatFrameText(ReceivedFrame& frame);

}  // namespace decode
