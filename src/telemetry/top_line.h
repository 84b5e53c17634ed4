// SPDX-License-Identifier: GPL-3.0-or-later
// The top line of page 1: the clock text of the last "uptime" frame.
#pragma once

namespace telemetry {

// Exactly 58 characters of `text` (blank-padded; nullptr shows blanks) and
// a carriage return, at column 1 of row 1.
void ShowTopLine(const char* text);

}  // namespace telemetry
