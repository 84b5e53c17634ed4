// The LSTAT, BBS status and PB list lines of page 1.
#pragma once

#include <string_view>

namespace telemetry {

// The information text the three lines show the start of, its line breaks
// made blanks in FrameBuffer itself, as each line's display makes them.
std::string_view BroadcastText();

void ShowLstatLine();
void ShowBbstatLine();
void ShowPblistLine();

}  // namespace telemetry
