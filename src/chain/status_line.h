// SPDX-License-Identifier: GPL-3.0-or-later
// The status line of the satellite heard: on row 25 of the console page and
// row 1 of the telemetry page, right-aligned to column 79, with the menu
// hint of the telemetry page. Program control draws it in the main loop's
// pass; the web view's replay of a pass draws it the same way.
#pragma once

namespace chain {

// `text` as the status (" DOVE", " DOVE > DISK "), in the capture's colours
// when `marked`. The console's window is the frame window afterwards.
void DrawStatusLine(const char* text, bool marked);

}  // namespace chain
