// SPDX-License-Identifier: GPL-3.0-or-later
// The AX.25 header formatter: the bytes of a received frame become its text.
//
// The frame's bytes stay as received (only a zero is stored behind them), so
// nobody needs a copy of them to see the frame as it came; in the frame's
// text the information field's carriage returns are line feeds.
#pragma once

#include <cstddef>

#include "decode/received_frame.h"

namespace decode {

// Fills frame.text and frame.headerLine from frame.buffer[0 .. frame.count),
// which must be below the buffer's size (a zero is stored at
// frame.buffer[frame.count]); sets frame.infoField, and frame.infoPointer
// for a UI frame.
void FormatFrameText(ReceivedFrame& frame);

// An information field's characters as the frame's text shows them: every
// carriage return of text[0 .. length) becomes a line feed, in place.
void CarriageReturnsToLineFeeds(char* text, size_t length);

}  // namespace decode
