// SPDX-License-Identifier: GPL-3.0-or-later
// The top line of page 1: exactly 58 characters and a carriage return.
#include "telemetry/top_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/video.h"
#include "screen/console_screen.h"
#include "support/program_state.h"
#include "support/telemetry_page.h"

namespace {

TEST(TopLine, IsExactly58CharactersThenCarriageReturn) {
    ResetProgramState();
    // The satellite name's place from column 59 on must stay untouched.
    const std::string marks(22, '#');
    const std::string longText(70, 'L');
    struct Case {
        const char* text;
        std::string shown;
    };
    const Case cases[] = {
        {"uptime short", "uptime short" + std::string(46, ' ')},
        {longText.c_str(), std::string(58, 'L')},
        {nullptr, std::string(58, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        screen::WriteStringAt(screen::kTelemetryPage, 1, 1, 0x1E, (std::string(58, 'x') + marks).c_str());
        telemetry::ShowTopLine(c.text);
        EXPECT_EQ(telemetry_page::Text(1, 1, 80), c.shown + marks);
        const platform::VideoPage& page = platform::Video.pages[screen::kTelemetryPage];
        for (int column = 0; column < 58; ++column) {
            EXPECT_EQ(page.cells[0][column].attribute, screen::kNormal);
        }
        // The closing carriage return leaves the cursor at column 1.
        EXPECT_EQ(page.cursorRow, 0);
        EXPECT_EQ(page.cursorColumn, 0);
    }
}

}  // namespace
