// SPDX-License-Identifier: GPL-3.0-or-later
#include "chain/status_line.h"

#include <cstring>
#include <string>

#include "platform/conio.h"
#include "screen/console_screen.h"
#include "screen/layout.h"

namespace chain {

void DrawStatusLine(const char* text, bool marked) {
    const int column = screen::kStatusEndColumn - static_cast<int>(std::strlen(text));
    const std::string blanks(screen::kStatusBlanks, ' ');
    screen::UseWindow(screen::kMenuWindow);
    // The status area is cleared first on page 0 as on page 1: a shorter
    // name would otherwise stand behind what is left of a longer one
    // ("P DOVE" after PACSAT).
    platform::GotoXY(screen::kStatusColumn, 1);
    platform::CPuts(blanks.c_str());
    platform::GotoXY(column, 1);
    if (marked) screen::UseColours(screen::kCaptureColours);
    platform::CPuts(text);
    if (marked) screen::UseColours(screen::kNormalColours);
    screen::WriteStringAt(screen::kTelemetryPage, screen::kStatusColumn, screen::kNameRow, screen::kNormal,
                          blanks.c_str());
    screen::WriteStringAt(screen::kTelemetryPage, column, screen::kNameRow, marked ? screen::kCapture : screen::kNormal,
                          text);
    screen::WriteStringAt(screen::kTelemetryPage, screen::kMenuHintColumn, screen::kHintRow, screen::kNormal,
                          "R = Menu");
    screen::UseWindow(screen::kFrameWindow);
}

}  // namespace chain
