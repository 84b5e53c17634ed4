// SPDX-License-Identifier: GPL-3.0-or-later
// Where everything stands on the screen: the console windows of page 0, the
// status line, and the fields and default rows of the telemetry page. Each
// place is defined here once, so a change of layout is a change of this file.
//
// Columns 1..80 and rows 1..25, as the operator counts them.
#pragma once

#include <cstdint>

#include "platform/video.h"

namespace screen {

constexpr int kLastColumn = platform::kColumns;
constexpr int kLastRow = platform::kRows;

// Pages: the console, written only through the console text window, and the
// telemetry page, written only at fixed places.
using platform::kConsolePage;
constexpr uint8_t kTelemetryPage = 1;

// Attributes of page 1 (bits 0-3 foreground, 4-6 background, 7 blink).
constexpr uint8_t kNormal = platform::kNormalAttribute;  // light grey on black, also every cleared cell
constexpr uint8_t kBrown = 0x06;    // the decode-mode WOD marker
constexpr uint8_t kCapture = 0x1E;  // yellow on blue: the capture indicator

// The same pairs as console colours (foreground 0..15, background 0..7).
struct ConsoleColours {
    int foreground;
    int background;
};
constexpr ConsoleColours kNormalColours{7, 0};
constexpr ConsoleColours kCaptureColours{14, 1};

// Console text windows of page 0: left column, top row, right column, bottom row.
struct WindowRect {
    int left;
    int top;
    int right;
    int bottom;
};
constexpr WindowRect kWholeScreen{1, 1, kLastColumn, kLastRow};
constexpr WindowRect kFrameWindow{1, 1, kLastColumn, kLastRow - 1};  // frame texts scroll here
constexpr WindowRect kMenuWindow{1, kLastRow, kLastColumn, kLastRow};  // the menu and status row

// The status line: the satellite name ends at column 79 on row 25 of page 0
// and row 1 of page 1; the space it may take starts at column 63.
constexpr int kStatusEndColumn = kLastColumn;  // a text of n characters starts at 80 - n
constexpr int kStatusColumn = 63;
constexpr int kStatusBlanks = 15;      // cleared on page 1 before each status text
constexpr int kCaptureOffBlanks = 17;  // cleared when the capture is switched off, and at a decode
constexpr int kDiskMarkerColumn = 72;  // " > DISK " when the capture goes on
constexpr int kMenuHintColumn = 67;    // "R = Menu", page 1 row 25
constexpr int kDecodeHintColumn = 55;  // the decode-file hints, page 1 row 25
constexpr int kHintRow = kLastRow;
constexpr int kNameRow = 1;  // page 1

// The telemetry page. Channel fields are 24 cells in three slots a row
// (slot c starts at column 27 * c - 26); the default grid puts channel n at
// slot n mod 3 + 1 of row n div 3 + 2.
constexpr int kFieldWidth = 24;
constexpr int kFieldStride = 27;
constexpr int kSlotsPerRow = 3;
constexpr int kFirstGridRow = 2;

constexpr int kTopLineRow = 1;  // the clock text of "uptime" frames, from column 1
constexpr int kTopLineWidth = 58;
constexpr int kWodColumn = 45;  // on the status-byte row

// Default rows of the special lines, used while no layout file is in force.
constexpr int kDefaultLstatRow = 22;
constexpr int kDefaultBbsPbRow = 23;
constexpr int kDefaultCurrentsRow = 24;
constexpr int kDefaultStatusRow = 25;

// The broadcast lines: LSTAT over columns 1..79; the BBS status (1..45) and
// the PB list (46..79) share a row, each rewriting only its own part.
constexpr int kLstatColumn = 1;
constexpr int kLstatWidth = 72;
constexpr int kBbstatColumn = 1;
constexpr int kBbstatWidth = 40;
constexpr int kPblistColumn = 46;
constexpr int kPblistWidth = 34;

}  // namespace screen
