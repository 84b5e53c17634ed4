// SPDX-License-Identifier: GPL-3.0-or-later
// The console window on page 0: window and cursor, clearing, output with
// its own scrolling, colours, keys, and the typed line with echo.
#include "platform/conio.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "platform/fake/fake_terminal.h"
#include "platform/video.h"
#include "support/page_text.h"
#include "support/program_state.h"

namespace {

using platform::Video;

class ConioTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }

    static uint8_t Attribute(int column, int row) { return Video.pages[0].cells[row - 1][column - 1].attribute; }
};

TEST_F(ConioTest, WindowMovesTheCursorToItsTopLeft) {
    platform::Window(10, 5, 40, 8);
    EXPECT_EQ(platform::WhereX(), 1);
    EXPECT_EQ(platform::WhereY(), 1);
    EXPECT_EQ(Video.pages[0].cursorColumn, 9);
    EXPECT_EQ(Video.pages[0].cursorRow, 4);
    platform::GotoXY(3, 2);
    EXPECT_EQ(Video.pages[0].cursorColumn, 11);
    EXPECT_EQ(Video.pages[0].cursorRow, 5);
    platform::GotoXY(32, 1);  // outside the window: ignored
    EXPECT_EQ(platform::WhereX(), 3);
    platform::Window(0, 1, 80, 25);  // off the screen: ignored
    EXPECT_EQ(platform::WhereX(), 3);
    EXPECT_EQ(platform::WhereY(), 2);
}

TEST_F(ConioTest, OutputStaysInsideTheWindowAndScrollsIt) {
    for (int row = 1; row <= 25; ++row) platform::PutCell(0, static_cast<uint8_t>(row - 1), 0, '|', 7);
    platform::Window(2, 3, 7, 5);
    platform::CPuts("one\n\rtwo\n\rthree\n\rfour");
    EXPECT_EQ(page_text::Cells(0, 2, 1, 8), "|       ");
    EXPECT_EQ(page_text::Cells(0, 3, 1, 8), "|two    ");
    EXPECT_EQ(page_text::Cells(0, 4, 1, 8), "|three  ");
    EXPECT_EQ(page_text::Cells(0, 5, 1, 8), "|four   ");
    EXPECT_EQ(page_text::Cells(0, 6, 1, 8), "|       ");
    EXPECT_EQ(platform::WhereX(), 5);
    EXPECT_EQ(platform::WhereY(), 3);
    // Past the window's right column the text goes on at its left column.
    platform::ClrScr();
    platform::CPuts("abcdefgh");
    EXPECT_EQ(page_text::Cells(0, 3, 1, 8), "|abcdef ");
    EXPECT_EQ(page_text::Cells(0, 4, 1, 8), "|gh     ");
}

// The console window kept cell by cell on a plain copy of the page, as the
// console library did it: the oracle for output that goes a run at a time
// and a window that scrolls in one move.
struct PlainWindow {
    platform::Cell cells[platform::kRows][platform::kColumns];
    int left, top, right, bottom;  // 0-based, inclusive
    int column, row;
    uint8_t attribute;

    void LineFeed() {
        if (row < bottom) {
            ++row;
            return;
        }
        for (int r = top; r < bottom; ++r) {
            for (int c = left; c <= right; ++c) cells[r][c] = cells[r + 1][c];
        }
        for (int c = left; c <= right; ++c) cells[bottom][c] = platform::Cell{' ', attribute};
    }

    void Put(const std::string& text) {
        for (const char character : text) {
            if (character == '\n') {
                LineFeed();
            } else if (character == '\r') {
                column = left;
            } else {
                cells[row][column] = platform::Cell{static_cast<uint8_t>(character), attribute};
                if (column < right) {
                    ++column;
                } else {
                    column = left;
                    LineFeed();
                }
            }
        }
    }
};

TEST_F(ConioTest, OutputAndScrollingLeaveTheCellsOfCellByCellOutput) {
    struct Case {
        const char* name;
        int left, top, right, bottom;  // the window, 1-based
        int foreground, background;
        std::string text;
    };
    const std::string line80(80, 'w');
    std::string frames;
    for (int n = 0; n < 40; ++n) frames += "Frame " + std::to_string(n) + " of many, each its own line\n\r";
    const Case cases[] = {
        {"a line of 80 wraps to the next row", 1, 1, 80, 24, 7, 0, line80 + "x"},
        {"wrapping at 80 on the bottom row scrolls", 1, 1, 80, 24, 7, 0, std::string(23, '\n') + line80 + line80 + "tail"},
        {"frame lines scroll the whole window", 1, 1, 80, 24, 14, 1, frames},
        {"CR alone and LF alone", 1, 1, 80, 24, 7, 0, "abc\rX\nY\n\n\rZ\r\n" + std::string(30, '\n') + "end"},
        {"a window smaller than the screen", 11, 4, 30, 9, 10, 4, frames + "a long text that runs past the window's edge"},
        {"a window one cell wide", 40, 2, 40, 6, 7, 0, "vertical\n\rline"},
        {"the last column and row of the screen", 70, 20, 80, 25, 15, 2, frames},
        {"other control bytes are cells", 5, 5, 60, 10, 12, 0, std::string("bell\a back\b tab\t esc\x1b ") + line80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProgramState();
        PlainWindow plain{};
        // Every cell different, in character and attribute, so that a row
        // moved to the wrong place shows.
        for (int r = 0; r < platform::kRows; ++r) {
            for (int col = 0; col < platform::kColumns; ++col) {
                const platform::Cell cell{static_cast<uint8_t>('!' + (r * 7 + col) % 90), static_cast<uint8_t>(r * 3 + col)};
                platform::PutCell(0, static_cast<uint8_t>(r), static_cast<uint8_t>(col), cell.character, cell.attribute);
                plain.cells[r][col] = cell;
            }
        }
        platform::Window(c.left, c.top, c.right, c.bottom);
        platform::TextColor(c.foreground);
        platform::TextBackground(c.background);
        plain.left = c.left - 1;
        plain.top = c.top - 1;
        plain.right = c.right - 1;
        plain.bottom = c.bottom - 1;
        plain.column = plain.left;
        plain.row = plain.top;
        plain.attribute = static_cast<uint8_t>(c.foreground | c.background << 4);
        platform::CPuts(c.text.c_str());
        plain.Put(c.text);
        for (int r = 0; r < platform::kRows; ++r) {
            for (int col = 0; col < platform::kColumns; ++col) {
                const platform::Cell& got = Video.pages[0].cells[r][col];
                const platform::Cell& want = plain.cells[r][col];
                ASSERT_TRUE(got.character == want.character && got.attribute == want.attribute)
                    << "row " << r + 1 << " column " << col + 1 << ": '" << got.character << "' "
                    << int{got.attribute} << " where cell by cell gives '" << want.character << "' "
                    << int{want.attribute};
            }
        }
        EXPECT_EQ(Video.pages[0].cursorColumn, plain.column);
        EXPECT_EQ(Video.pages[0].cursorRow, plain.row);
    }
}

TEST_F(ConioTest, LineFeedAddsNoCarriageReturn) {
    platform::CPuts("ab\ncd\r\nx");
    EXPECT_EQ(page_text::Row(0, 1), "ab");
    EXPECT_EQ(page_text::Row(0, 2), "  cd");
    EXPECT_EQ(page_text::Row(0, 3), "x");
}

TEST_F(ConioTest, WindowScrollLeavesTheRowsBelowIt) {
    platform::PutCell(0, 24, 0, 'M', 7);
    platform::Window(1, 1, 80, 24);
    platform::GotoXY(1, 24);
    platform::CPuts("last\n\rnext");
    EXPECT_EQ(page_text::Row(0, 23), "last");
    EXPECT_EQ(page_text::Row(0, 24), "next");
    EXPECT_EQ(page_text::Row(0, 25), "M");
}

TEST_F(ConioTest, ClearAndOutputUseTheCurrentColours) {
    platform::TextColor(14);
    platform::TextBackground(1);
    platform::Window(1, 25, 80, 25);
    platform::ClrScr();
    EXPECT_EQ(Attribute(1, 25), 0x1E);
    EXPECT_EQ(Attribute(80, 25), 0x1E);
    EXPECT_EQ(Attribute(1, 24), 7);
    platform::TextColor(7);
    platform::TextBackground(0);
    platform::CPuts("x");
    EXPECT_EQ(Attribute(1, 25), 7);
    EXPECT_EQ(Attribute(2, 25), 0x1E);
}

// What TextColor and TextBackground make of their arguments, seen in the
// cells that clearing and output store. The console library kept bit 7 of
// the foreground (the blink bit) and dropped bits 4 to 6, which are the
// background's.
TEST_F(ConioTest, ColoursMakeTheAttribute) {
    struct Case {
        const char* name;
        int foreground;
        int background;
        uint8_t attribute;
    };
    const Case cases[] = {
        {"light grey on black", 7, 0, 0x07},
        {"yellow on blue", 14, 1, 0x1E},
        {"blink bit of the foreground kept", 0x80 | 14, 1, 0x9E},
        {"blink bit with a dark foreground", 0x80 | 4, 7, 0xF4},
        {"foreground bits 4 to 6 dropped", 0x7F, 0, 0x0F},
        {"background beyond 7 keeps its low bits", 7, 9, 0x17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProgramState();
        platform::TextColor(c.foreground);
        platform::TextBackground(c.background);
        platform::Window(1, 25, 80, 25);
        platform::ClrScr();
        EXPECT_EQ(Attribute(80, 25), c.attribute);
        platform::CPuts("x");
        EXPECT_EQ(Attribute(1, 25), c.attribute);
        EXPECT_EQ(Video.pages[0].cells[24][0].character, 'x');
        // The background set last keeps the blink bit set before it.
        platform::TextBackground(c.background);
        platform::CPuts("y");
        EXPECT_EQ(Attribute(2, 25), c.attribute);
    }
}

TEST_F(ConioTest, ConsoleOutputAndStandardOutputShareTheCursor) {
    platform::CPuts("abc");
    platform::BiosTeletype(0, 'd');
    platform::CPuts("e");
    EXPECT_EQ(page_text::Row(0, 1), "abcde");
}

TEST_F(ConioTest, KeysComeWithoutEcho) {
    fake_terminal::QueueKeys("q\r");
    EXPECT_TRUE(platform::KbHit());
    EXPECT_EQ(platform::GetCh(), 'q');
    EXPECT_EQ(platform::GetCh(), 13);
    EXPECT_FALSE(platform::KbHit());
    EXPECT_TRUE(page_text::Blank(0, 1, 25));
}

TEST_F(ConioTest, ReadLineEchoesAndTakesBackspace) {
    platform::CPuts("Name: ");
    fake_terminal::QueueKeys("abx\bc\r");
    char buffer[40];
    platform::ReadLine(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(page_text::Row(0, 1), "Name: abc");
    // The Enter key took the cursor to the start of the next line.
    EXPECT_EQ(platform::WhereX(), 1);
    EXPECT_EQ(platform::WhereY(), 2);
}

TEST_F(ConioTest, ReadLineStoresAndEchoesNoMoreThanTheBufferHolds) {
    const uint32_t bells = Video.bells;
    fake_terminal::QueueKeys("abcdef\b\bXY\r");
    char buffer[5];
    EXPECT_FALSE(platform::ReadLine(buffer, sizeof buffer)) << "\"ef\" was typed and not kept";
    // "abcd" filled it, "ef" went nowhere, two backspaces took "cd" back.
    EXPECT_STREQ(buffer, "abXY");
    EXPECT_EQ(page_text::Row(0, 1), "abXY");
    EXPECT_EQ(Video.bells, bells + 2) << "each refused key rings";
    EXPECT_EQ(fake_terminal::KeysLeft(), 0u);
}

// The line ends where the row ends: a name never wraps into the row below,
// and what does not fit is refused, so the caller can refuse the line.
TEST_F(ConioTest, ReadLineHoldsWhatTheRowHoldsBehindTheCursor) {
    struct Case {
        const char* what;
        std::string typed;
        bool whole;
        const char* kept;
    };
    const Case cases[] = {
        {"the row filled exactly", "0123456789\r", true, "0123456789"},
        {"two more than the row holds", "0123456789ab\r", false, "0123456789"},
        {"room made by a backspace", "0123456789\bX\r", true, "012345678X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProgramState();
        platform::CPuts(std::string(70, '>').c_str());
        fake_terminal::QueueKeys(c.typed);
        char buffer[64];
        EXPECT_EQ(platform::ReadLine(buffer, sizeof buffer), c.whole);
        EXPECT_STREQ(buffer, c.kept);
        EXPECT_EQ(page_text::Cells(0, 1, 71, 80), c.kept);
        EXPECT_EQ(page_text::Row(0, 2), "") << "the echo ran into the next row";
    }
}

TEST_F(ConioTest, ReadLineKeepsTheTypedCharactersInUtf8AndEchoesTheirGlyphs) {
    // é and ◙ are in the PC's set (the second as the byte of a line feed,
    // which must echo as a glyph), € and the face are not.
    fake_terminal::QueueKeys("\u00E9\u25D9\u20AC\U0001F600x\r");
    char buffer[32];
    EXPECT_TRUE(platform::ReadLine(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "\u00E9\u25D9\u20AC\U0001F600x");
    const auto& row = Video.pages[0].cells[0];
    EXPECT_EQ(row[0].character, 0x82);
    EXPECT_EQ(row[1].character, 0x0A);
    EXPECT_EQ(row[2].character, platform::kStandInGlyph);
    EXPECT_EQ(row[3].character, platform::kStandInGlyph);
    EXPECT_EQ(row[4].character, 'x');
    EXPECT_EQ(platform::WhereY(), 2) << "one line, ended by Enter";

    // A backspace takes back a whole character, however many bytes it took.
    fake_terminal::QueueKeys("ab\u20AC\b\r");
    EXPECT_TRUE(platform::ReadLine(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "ab");

    // A character that does not fit the buffer whole is not cut in two.
    char small[4];
    fake_terminal::QueueKeys("\u00E9\u00E9\r");
    EXPECT_FALSE(platform::ReadLine(small, sizeof small));
    EXPECT_STREQ(small, "\u00E9");
}

TEST_F(ConioTest, ReadLinePassesOverKeysWithoutACharacter) {
    const uint32_t bells = Video.bells;
    fake_terminal::QueueKey(platform::kFunctionKey);
    fake_terminal::QueueKeys("a\x01");
    fake_terminal::QueueKey(0x85);  // a control character of the second set
    fake_terminal::QueueKey(platform::kEscapeKey);
    fake_terminal::QueueKeys("b\r");
    char buffer[8];
    EXPECT_TRUE(platform::ReadLine(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(page_text::Row(0, 1), "ab");
    EXPECT_EQ(Video.bells, bells);
}

TEST_F(ConioTest, ReadLineBackspaceOnAnEmptyLineAndAcrossAWrap) {
    // The last cell's echo takes the cursor onto the next row, as the
    // console library's output did; the backspace comes back from there.
    platform::GotoXY(79, 1);
    fake_terminal::QueueKeys(std::string("\b") + "xy\b\r");
    char buffer[10];
    EXPECT_TRUE(platform::ReadLine(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "x");
    EXPECT_EQ(page_text::Cells(0, 1, 79, 80), "x ");
    EXPECT_EQ(page_text::Row(0, 2), "");
}

TEST_F(ConioTest, ReadLineOfAnEmptyLine) {
    fake_terminal::QueueKeys("\r");
    char buffer[4] = "old";
    platform::ReadLine(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
