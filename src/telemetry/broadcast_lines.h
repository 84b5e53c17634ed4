// SPDX-License-Identifier: GPL-3.0-or-later
// The LSTAT, BBS status and PB list lines of page 1.
//
// The pure half (BroadcastText) finds a broadcast frame's text; the drawing
// half (ShowBroadcastLine) puts its line on page 1.
#pragma once

#include <string_view>

#include "decode/received_frame.h"
#include "decode/satellite_config.h"

namespace telemetry {

enum class BroadcastKind { Lstat, Bbstat, Pblist };

// The information text the three lines show the start of: the frame's
// buffer from byte 16 (behind a header without digipeaters) up to its first
// zero or the frame's count, whichever comes first (empty for a frame of 16
// bytes or fewer), copied into `shown` with its line breaks made blanks, so
// the line stays on its row; the frame's bytes stay as they came.
std::string_view BroadcastText(const decode::ReceivedFrame& frame, char (&shown)[serial::kFrameBufferSize]);

// The line of `kind` with the text, at the default place or the layout's row.
void ShowBroadcastLine(const decode::SatelliteConfig& config, BroadcastKind kind, std::string_view text);

}  // namespace telemetry
