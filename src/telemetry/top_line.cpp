// SPDX-License-Identifier: GPL-3.0-or-later
// The top line of page 1. The carriage return behind the 58 characters
// brings the cursor back to column 1; line ends inside the text move the
// cursor, as the BIOS teletype did.
#include "telemetry/top_line.h"

#include <cstdio>

#include "screen/console_screen.h"

namespace telemetry {

void ShowTopLine(const char* text) {
    static_assert(screen::kTopLineWidth == 58, "the format's width is the top line's");
    char line[screen::kTopLineWidth + 2];
    std::snprintf(line, sizeof line, "%-58.58s\r", text != nullptr ? text : "");
    screen::WriteStringAt(screen::kTelemetryPage, 1, screen::kTopLineRow, screen::kNormal, line);
}

}  // namespace telemetry
