// SPDX-License-Identifier: GPL-3.0-or-later
// The LSTAT, BBS status and PB list lines of page 1: the text taken from
// byte 16 of the frame's buffer, its line breaks, its field and its row. Page 1 is
// read cell by cell (rows and columns 1-based here).
#include "telemetry/broadcast_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/frame_handling.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "platform/video.h"
#include "support/program_state.h"
#include "support/telemetry_page.h"

namespace {

std::string Row(int row) {
    return telemetry_page::Text(1, row, 80);
}

decode::ReceivedFrame Frame;
uint8_t* const Buffer = Frame.buffer;

// The information field from byte 16, followed by the zero behind the frame.
void PutInformation(const std::string& text) {
    std::memset(Buffer, 0, serial::kFrameBufferSize);
    std::memcpy(Buffer + 16, text.data(), text.size());
    Frame.count = static_cast<int16_t>(16 + text.size());
}

// Both halves of a display, as the frame chain runs them.
char Shown[serial::kFrameBufferSize];

void Show(telemetry::BroadcastKind kind) {
    telemetry::ShowBroadcastLine(TestProgram().context, kind, telemetry::BroadcastText(Frame, Shown));
}
void ShowLstatLine() { Show(telemetry::BroadcastKind::Lstat); }
void ShowBbstatLine() { Show(telemetry::BroadcastKind::Bbstat); }
void ShowPblistLine() { Show(telemetry::BroadcastKind::Pblist); }

class BroadcastLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        decode::ClearReceivedFrame(Frame);
        telemetry_page::Fill('X');
    }
};

TEST_F(BroadcastLinesTest, LineBreaksBecomeBlanksInTheLineAndStayInTheFrame) {
    PutInformation("ABC\r\nDEF");
    ShowLstatLine();
    EXPECT_EQ(Row(22), telemetry_page::Padded("LSTAT: ABC  DEF", 79) + "X");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer + 16)), "ABC\r\nDEF");
    // The closing line feed and carriage return only moved the cursor.
    EXPECT_EQ(Row(23), std::string(80, 'X'));
    EXPECT_EQ(platform::Video.pages[1].cursorRow, 22);
    EXPECT_EQ(platform::Video.pages[1].cursorColumn, 0);
    EXPECT_EQ(platform::Video.pages[1].cells[21][0].attribute, 7);
}

TEST_F(BroadcastLinesTest, TextIsCutToItsField) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
    PutInformation(text);
    ShowLstatLine();
    EXPECT_EQ(Row(22), "LSTAT: " + text.substr(0, 72) + "X");
    EXPECT_EQ(Row(23), std::string(80, 'X'));

    ShowBbstatLine();
    EXPECT_EQ(telemetry_page::Text(1, 23, 46), "BBS: " + text.substr(0, 40) + "X");
    ShowPblistLine();
    EXPECT_EQ(telemetry_page::Text(46, 23, 35), text.substr(0, 34) + "X");
}

TEST_F(BroadcastLinesTest, BbsAndPbListShareTheirRowColumnByColumn) {
    PutInformation("Open, 3 users");
    ShowBbstatLine();
    EXPECT_EQ(Row(23), telemetry_page::Padded("BBS: Open, 3 users", 45) + std::string(35, 'X'));

    PutInformation("PB: Empty.");
    ShowPblistLine();
    EXPECT_EQ(Row(23), telemetry_page::Padded("BBS: Open, 3 users", 45) + telemetry_page::Padded("PB: Empty.", 34) + "X");

    PutInformation("Shut");
    ShowBbstatLine();
    EXPECT_EQ(Row(23), telemetry_page::Padded("BBS: Shut", 45) + telemetry_page::Padded("PB: Empty.", 34) + "X");
    EXPECT_EQ(Row(22), std::string(80, 'X'));
    EXPECT_EQ(Row(24), std::string(80, 'X'));
}

TEST_F(BroadcastLinesTest, ZeroByteEndsTheText) {
    PutInformation(std::string("ABC\0DEF", 7));
    ShowLstatLine();
    EXPECT_EQ(Row(22), telemetry_page::Padded("LSTAT: ABC", 79) + "X");

    // An empty text clears the old one.
    PutInformation("");
    ShowLstatLine();
    EXPECT_EQ(Row(22), telemetry_page::Padded("LSTAT: ", 79) + "X");
}

TEST_F(BroadcastLinesTest, TextWithoutZeroEndsAtTheFramesCount) {
    std::memset(Buffer, '\r', serial::kFrameBufferSize);
    std::memset(Buffer + 16, 'Q', 10);
    Frame.count = 16 + 12;
    ShowPblistLine();
    EXPECT_EQ(telemetry_page::Text(46, 23, 35), telemetry_page::Padded("QQQQQQQQQQ", 34) + "X");
    // The line's breaks became blanks; the frame's bytes stay as they came.
    EXPECT_EQ(Shown[11], ' ');
    EXPECT_EQ(Buffer[27], '\r');
    EXPECT_EQ(Buffer[28], '\r');
    EXPECT_EQ(Buffer[15], '\r');
}

// A frame with no information field after one with a text: the bytes
// behind its count are the earlier frame's, and its line is empty.
TEST_F(BroadcastLinesTest, FrameWithoutInformationFieldShowsAnEmptyText) {
    struct Case {
        telemetry::BroadcastKind kind;
        int16_t count;  // 14 addresses; 15 with a control byte
        int row;
        int column;
        std::string empty;
    };
    const Case cases[] = {
        {telemetry::BroadcastKind::Lstat, 14, 22, 1, telemetry_page::Padded("LSTAT: ", 79)},
        {telemetry::BroadcastKind::Bbstat, 15, 23, 1, telemetry_page::Padded("BBS: ", 45)},
        {telemetry::BroadcastKind::Pblist, 15, 23, 46, std::string(34, ' ')},
        {telemetry::BroadcastKind::Lstat, 16, 22, 1, telemetry_page::Padded("LSTAT: ", 79)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        PutInformation("EARLIER FRAME'S TEXT");
        Show(c.kind);
        Frame.count = c.count;
        Buffer[c.count] = 0;  // as the header formatter leaves the frame
        Show(c.kind);
        EXPECT_EQ(telemetry_page::Text(c.column, c.row, static_cast<int>(c.empty.size())), c.empty);
    }
}

TEST_F(BroadcastLinesTest, LayoutRowsKeepTheColumns) {
    TestProgram().context.LayoutLoaded = 1;
    TestProgram().context.SpecialLineTable[decode::kLstatLine] = {25, 2, 1};
    TestProgram().context.SpecialLineTable[decode::kBbsPbStatusLine] = {5, 3, 1};

    PutInformation("Last row");
    ShowLstatLine();
    EXPECT_EQ(Row(25), telemetry_page::Padded("LSTAT: Last row", 79) + "X");
    // A line feed on the bottom row scrolls nothing.
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(Row(row), std::string(80, 'X'));
    EXPECT_EQ(platform::Video.pages[1].cursorRow, 24);
    EXPECT_EQ(platform::Video.pages[1].cursorColumn, 0);

    PutInformation("Up");
    ShowBbstatLine();
    PutInformation("List");
    ShowPblistLine();
    EXPECT_EQ(Row(5), telemetry_page::Padded("BBS: Up", 45) + telemetry_page::Padded("List", 34) + "X");
    EXPECT_EQ(Row(23), std::string(80, 'X'));
}

TEST_F(BroadcastLinesTest, LayoutWithoutTheirLinesShowsNothing) {
    TestProgram().context.LayoutLoaded = 1;
    // Invalid lines: stored numbers, but no place.
    TestProgram().context.SpecialLineTable[decode::kLstatLine] = {22, 0, 0};
    TestProgram().context.SpecialLineTable[decode::kBbsPbStatusLine] = {26, 1, 0};
    PutInformation("Anything");
    ShowLstatLine();
    ShowBbstatLine();
    ShowPblistLine();
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(Row(row), std::string(80, 'X'));
}

}  // namespace
