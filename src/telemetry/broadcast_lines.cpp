// SPDX-License-Identifier: GPL-3.0-or-later
// The LSTAT, BBS status and PB list lines of page 1.
//
// Each line ends in LF CR, which only move the cursor of page 1; places and
// widths come from screen/layout.h.
#include "telemetry/broadcast_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decode/satellite_config.h"
#include "screen/console_screen.h"

namespace telemetry {

namespace {

constexpr int kInformationStart = 16;
constexpr int kLineSize = 82;  // "LSTAT: ", 72 characters, LF CR and the zero

struct BroadcastLine {
    const char* prefix;
    int width;
    int column;
    int defaultRow;
    decode::SpecialLine place;
};

constexpr BroadcastLine kLstat{"LSTAT: ", screen::kLstatWidth, screen::kLstatColumn, screen::kDefaultLstatRow,
                               decode::kLstatLine};
constexpr BroadcastLine kBbstat{"BBS: ", screen::kBbstatWidth, screen::kBbstatColumn, screen::kDefaultBbsPbRow,
                                decode::kBbsPbStatusLine};
constexpr BroadcastLine kPblist{"", screen::kPblistWidth, screen::kPblistColumn, screen::kDefaultBbsPbRow,
                                decode::kBbsPbStatusLine};

const BroadcastLine& LineOf(BroadcastKind kind) {
    switch (kind) {
    case BroadcastKind::Lstat: return kLstat;
    case BroadcastKind::Bbstat: return kBbstat;
    case BroadcastKind::Pblist: break;
    }
    return kPblist;
}

}  // namespace

std::string_view BroadcastText(const decode::ReceivedFrame& frame, char (&shown)[serial::kFrameBufferSize]) {
    const char* const text = reinterpret_cast<const char*>(frame.buffer) + kInformationStart;
    // The buffer holds the frame's bytes only up to its count; what stands
    // behind them is an earlier frame's, which a frame too short for an
    // information field (a 14-byte LSTAT) would otherwise show.
    const int frameEnd = std::clamp(static_cast<int>(frame.count), kInformationStart, serial::kFrameBufferSize);
    const int room = frameEnd - kInformationStart;
    const void* zero = std::memchr(text, '\0', static_cast<size_t>(room));
    const int length = zero ? static_cast<int>(static_cast<const char*>(zero) - text) : room;
    for (int i = 0; i < length; ++i) shown[i] = text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    return std::string_view(shown, static_cast<size_t>(length));
}

void ShowBroadcastLine(const decode::SatelliteConfig& config, BroadcastKind kind, std::string_view text) {
    const BroadcastLine& line = LineOf(kind);
    const int row = decode::SpecialLineRow(config, line.place, line.defaultRow);
    if (row == 0) return;
    const int length = static_cast<int>(text.size());
    const int shown = length < line.width ? length : line.width;
    char formatted[kLineSize];
    std::snprintf(formatted, sizeof formatted, "%s%-*.*s\n\r", line.prefix, line.width, shown, text.data());
    screen::WriteStringAt(screen::kTelemetryPage, line.column, row, screen::kNormal, formatted);
}

}  // namespace telemetry
