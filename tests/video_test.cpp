// SPDX-License-Identifier: GPL-3.0-or-later
// The page model: write string with its teletype handling, the bottom row
// that never scrolls, the standard-output teletype that scrolls the page,
// the scroll-up window and the change counters.
#include "platform/video.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/page_text.h"
#include "support/program_state.h"

namespace {

using platform::Video;

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }

    // Write string in mode 1 with 0-based row and column, as the BIOS takes them.
    static void Write(uint8_t page, const std::string& text, int row, int column, uint8_t attribute = 7) {
        platform::BiosWriteString(page, attribute, text.data(), static_cast<uint16_t>(text.size()),
                                  static_cast<uint8_t>(row), static_cast<uint8_t>(column));
    }
    static void Teletype(uint8_t page, const std::string& text) {
        for (const char character : text) platform::BiosTeletype(page, character);
    }
    static int CursorRow(uint8_t page) { return Video.pages[page].cursorRow; }
    static int CursorColumn(uint8_t page) { return Video.pages[page].cursorColumn; }
};

TEST_F(VideoTest, ResetBlanksEveryPageAndShowsPageZero) {
    Write(2, "x", 3, 3, 0x1E);
    platform::BiosSelectPage(2);
    platform::ResetVideo();
    for (uint8_t page = 0; page < platform::kPageCount; ++page) {
        EXPECT_TRUE(page_text::Blank(page, 1, 25));
        EXPECT_EQ(CursorRow(page), 0);
        EXPECT_EQ(CursorColumn(page), 0);
    }
    EXPECT_EQ(Video.shownPage, 0);
}

TEST_F(VideoTest, WriteStringUsesOneAttributeAndLeavesTheCursorBehind) {
    Write(1, "PACSAT", 4, 10, 0x1E);
    EXPECT_EQ(page_text::Cells(1, 5, 11, 17), "PACSAT ");
    for (int column = 10; column < 16; ++column) EXPECT_EQ(Video.pages[1].cells[4][column].attribute, 0x1E);
    EXPECT_EQ(Video.pages[1].cells[4][16].attribute, 7);
    EXPECT_EQ(CursorRow(1), 4);
    EXPECT_EQ(CursorColumn(1), 16);
    EXPECT_TRUE(page_text::Blank(0, 1, 25));  // other pages untouched
}

TEST_F(VideoTest, WriteStringActsOnControlCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::string row1;  // row 1 of the page, trailing blanks removed
        std::string row2;
        int cursorRow;
        int cursorColumn;
    };
    const Case cases[] = {
        {"carriage return", "abcd\rX", "Xbcd", "", 0, 1},
        {"line feed keeps the column", "ab\ncd", "ab", "  cd", 1, 4},
        {"line feed and carriage return", "ab\n\rcd", "ab", "cd", 1, 2},
        {"backspace overwrites", "abc\bX", "abX", "", 0, 3},
        {"backspace at column 1 stays", "\b\bX", "X", "", 0, 1},
        {"bell shows nothing", "a\ab", "ab", "", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ResetVideo();
        const uint32_t bells = Video.bells;
        Write(1, c.text, 0, 0);
        EXPECT_EQ(page_text::Row(1, 1), c.row1);
        EXPECT_EQ(page_text::Row(1, 2), c.row2);
        EXPECT_EQ(CursorRow(1), c.cursorRow);
        EXPECT_EQ(CursorColumn(1), c.cursorColumn);
        EXPECT_EQ(Video.bells - bells, c.text.find('\a') == std::string::npos ? 0u : 1u);
    }
}

TEST_F(VideoTest, WriteStringWrapsAtColumn80) {
    Write(1, "ABCDEFGH", 2, 76);
    EXPECT_EQ(page_text::Cells(1, 3, 77, 80), "ABCD");
    EXPECT_EQ(page_text::Row(1, 4), "EFGH");
    EXPECT_EQ(CursorRow(1), 3);
    EXPECT_EQ(CursorColumn(1), 4);
}

TEST_F(VideoTest, LineFeedOnTheBottomRowScrollsNothing) {
    Write(1, "top", 0, 0);
    Write(1, "bottom\n\r", 24, 0);
    EXPECT_EQ(page_text::Row(1, 1), "top");
    EXPECT_EQ(page_text::Row(1, 25), "bottom");
    EXPECT_EQ(CursorRow(1), 24);
    EXPECT_EQ(CursorColumn(1), 0);
}

TEST_F(VideoTest, TextRunningPastTheLastCellIsDropped) {
    Write(1, "0123456789", 24, 75);
    EXPECT_EQ(page_text::Cells(1, 25, 76, 80), "01234");
    EXPECT_EQ(page_text::Row(1, 1), "");
    EXPECT_EQ(page_text::Row(1, 24), "");
    EXPECT_EQ(CursorRow(1), 24);
    EXPECT_EQ(CursorColumn(1), 79);
    // A carriage return brings the text back onto the row.
    Write(1, "xx\ry", 24, 79);
    EXPECT_EQ(page_text::Cells(1, 25, 1, 1), "y");
    EXPECT_EQ(page_text::Cells(1, 25, 80, 80), "x");
    // A backspace past the end takes back only the step past it: the next
    // character lands in the last cell again.
    Write(1, "abcdef\bZ", 24, 77);
    EXPECT_EQ(page_text::Cells(1, 25, 78, 80), "abZ");
    EXPECT_EQ(CursorColumn(1), 79);
}

// The write-string service one character at a time, as the BIOS describes
// it: what the page model must do with texts of any length and mixture.
struct CharacterModel {
    platform::VideoPage page;
    uint32_t bells = 0;

    void Write(const std::string& text, int row, int column, uint8_t attribute) {
        bool pastEnd = false;
        for (const char character : text) {
            switch (character) {
            case '\r':
                column = 0;
                pastEnd = false;
                break;
            case '\n':
                if (row < 24) ++row;
                break;
            case '\b':
                if (pastEnd) {
                    pastEnd = false;
                } else if (column > 0) {
                    --column;
                }
                break;
            case '\a':
                ++bells;
                break;
            default:
                if (pastEnd) break;
                page.cells[row][column] = platform::Cell{static_cast<uint8_t>(character), attribute};
                if (column < 79) {
                    ++column;
                } else if (row < 24) {
                    column = 0;
                    ++row;
                } else {
                    pastEnd = true;
                }
                break;
            }
        }
        page.cursorRow = static_cast<uint8_t>(row);
        page.cursorColumn = static_cast<uint8_t>(column);
    }
};

TEST_F(VideoTest, WriteStringOfLongMixedTextsActsAsCharacterByCharacter) {
    // Texts of 1 to 100 characters with controls (and other low bytes,
    // which are shown) at every kind of place, from places near the ends
    // of rows and of the page.
    const char kAlphabet[] = {'a', 'B', '7', ' ', '\x01', '\x0c', '\x0e', '\xdb', '\r', '\n', '\b', '\a'};
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int round = 0; round < 2000; ++round) {
        const size_t length = 1 + next(100);
        // Mostly shown characters, so that long runs come about.
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            text += next(8) == 0 ? kAlphabet[4 + next(8)] : kAlphabet[next(4)];
        }
        const int row = next(4) == 0 ? 24 : static_cast<int>(next(25));
        const int column = next(3) == 0 ? 79 - static_cast<int>(next(30)) : static_cast<int>(next(80));
        const auto attribute = static_cast<uint8_t>(next(256));

        CharacterModel model{Video.pages[1], Video.bells};
        model.Write(text, row, column, attribute);
        Write(1, text, row, column, attribute);
        SCOPED_TRACE("round " + std::to_string(round) + ", row " + std::to_string(row) + ", column " +
                     std::to_string(column) + ", length " + std::to_string(length));
        ASSERT_EQ(std::memcmp(&model.page, &Video.pages[1], sizeof model.page), 0);
        ASSERT_EQ(Video.bells, model.bells);
    }
}

TEST_F(VideoTest, OutsideThePageNothingIsStored) {
    const platform::VideoState before = Video;
    Write(4, "page", 0, 0);
    Write(1, "row", 25, 0);
    Write(1, "column", 0, 80);
    platform::BiosSetCursor(1, 25, 0);
    platform::BiosSelectPage(7);
    platform::PutCell(0, 0, 80, 'x', 7);
    platform::BiosTeletype(4, 'x');
    EXPECT_EQ(std::memcmp(before.pages, Video.pages, sizeof before.pages), 0);
    EXPECT_EQ(Video.shownPage, 0);
}

TEST_F(VideoTest, TeletypeKeepsTheCellAttributeAndWraps) {
    Write(0, "     ", 0, 0, 0x1E);
    platform::BiosSetCursor(0, 0, 0);
    Teletype(0, "ab\r\nc");
    EXPECT_EQ(page_text::Row(0, 1), "ab");
    EXPECT_EQ(Video.pages[0].cells[0][0].attribute, 0x1E);
    EXPECT_EQ(page_text::Row(0, 2), "c");
    platform::BiosSetCursor(0, 5, 78);
    Teletype(0, "xyz");
    EXPECT_EQ(page_text::Cells(0, 6, 79, 80), "xy");
    EXPECT_EQ(page_text::Row(0, 7), "z");
}

TEST_F(VideoTest, TeletypeScrollsTheWholePageAtTheBottom) {
    for (int row = 0; row < platform::kRows; ++row) {
        const std::string text = "row " + std::to_string(row + 1);
        Write(0, text, row, 0);
    }
    platform::BiosSetCursor(0, 24, 6);
    Teletype(0, "\r\nnew");
    EXPECT_EQ(page_text::Row(0, 1), "row 2");
    EXPECT_EQ(page_text::Row(0, 24), "row 25");
    EXPECT_EQ(page_text::Row(0, 25), "new");
    EXPECT_EQ(CursorRow(0), 24);
    EXPECT_EQ(CursorColumn(0), 3);
    // Writing the last cell wraps, and so scrolls too.
    platform::BiosSetCursor(0, 24, 79);
    Teletype(0, "!");
    EXPECT_EQ(page_text::Row(0, 24), "new" + std::string(76, ' ') + "!");
    EXPECT_EQ(page_text::Row(0, 25), "");
}

// The teletype's scroll moves whole cells, attributes with them, and gives
// the new bottom row the attribute of the cell under the cursor, as the
// BIOS teletype does: a coloured cell keeps its colour as it moves up.
TEST_F(VideoTest, TeletypeScrollKeepsTheAttributes) {
    struct Case {
        const char* name;
        int cursorColumn;       // on the bottom row, 0-based
        uint8_t cursorAttribute;
        std::string text;
        uint8_t newRowAttribute;
    };
    // Row r (0-based) of the page is written in attribute 0x10 + r.
    constexpr uint8_t kBottomRowAttribute = 0x10 + platform::kRows - 1;
    const Case cases[] = {
        {"line feed under a coloured cell", 6, 0x1E, "\n", 0x1E},
        {"line feed under a blinking cell", 10, 0x9C, "\n", 0x9C},
        {"line feed under a plain cell", 0, 0x07, "\n", 0x07},
        // The wrap takes the cursor to column 0 first: the new row gets the
        // attribute of the bottom row's first cell.
        {"wrap past the last cell", 79, 0x4F, "!", kBottomRowAttribute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ResetVideo();
        for (int row = 0; row < platform::kRows; ++row) {
            for (int column = 0; column < platform::kColumns; ++column) {
                platform::PutCell(0, static_cast<uint8_t>(row), static_cast<uint8_t>(column),
                                  static_cast<uint8_t>('a' + row), static_cast<uint8_t>(0x10 + row));
            }
        }
        platform::PutCell(0, platform::kRows - 1, static_cast<uint8_t>(c.cursorColumn), 'x',
                          c.cursorAttribute);
        const platform::VideoPage before = Video.pages[0];
        platform::BiosSetCursor(0, platform::kRows - 1, static_cast<uint8_t>(c.cursorColumn));
        Teletype(0, c.text);
        for (int row = 0; row + 1 < platform::kRows; ++row) {
            for (int column = 0; column < platform::kColumns; ++column) {
                ASSERT_EQ(Video.pages[0].cells[row][column].attribute,
                          before.cells[row + 1][column].attribute)
                    << "row " << row + 1 << " column " << column + 1;
            }
        }
        for (int column = 0; column < platform::kColumns; ++column) {
            ASSERT_EQ(Video.pages[0].cells[platform::kRows - 1][column].attribute, c.newRowAttribute)
                << "bottom row column " << column + 1;
        }
        EXPECT_EQ(page_text::Row(0, platform::kRows), "");
    }
}

TEST_F(VideoTest, ScrollUpActsOnTheShownPageOnly) {
    Write(1, "one", 0, 0);
    Write(1, "two", 1, 0);
    Write(1, "three", 2, 0);
    Write(0, "console", 1, 0);
    platform::BiosSelectPage(1);
    platform::BiosScrollUp(1, 0x1E, 0, 0, 2, 79);
    EXPECT_EQ(page_text::Row(1, 1), "two");
    EXPECT_EQ(page_text::Row(1, 2), "three");
    EXPECT_EQ(page_text::Row(1, 3), "");
    EXPECT_EQ(Video.pages[1].cells[2][0].attribute, 0x1E);
    EXPECT_EQ(page_text::Row(0, 2), "console");
    platform::BiosScrollUp(0, 7, 0, 0, 24, 79);
    EXPECT_TRUE(page_text::Blank(1, 1, 25));
    EXPECT_EQ(page_text::Row(0, 2), "console");
}

TEST_F(VideoTest, ScrollRectangleMovesOnlyItsColumns) {
    Write(0, "aaaa", 0, 0);
    Write(0, "bbbb", 1, 0);
    platform::ScrollRectangleUp(0, 7, 0, 1, 1, 2);
    EXPECT_EQ(page_text::Row(0, 1), "abba");
    EXPECT_EQ(page_text::Row(0, 2), "b  b");
}

TEST_F(VideoTest, EveryChangeBumpsTheGeneration) {
    uint32_t seen = Video.generation;
    const auto changed = [&seen] {
        const bool bumped = Video.generation != seen;
        seen = Video.generation;
        return bumped;
    };
    Write(1, "x", 0, 0);
    EXPECT_TRUE(changed());
    platform::BiosTeletype(0, 'x');
    EXPECT_TRUE(changed());
    platform::BiosSetCursor(1, 3, 3);
    EXPECT_TRUE(changed());
    platform::BiosSelectPage(1);
    EXPECT_TRUE(changed());
    platform::BiosScrollUp(0, 7, 0, 0, 24, 79);
    EXPECT_TRUE(changed());
    platform::PutCell(0, 1, 1, 'y', 7);
    EXPECT_TRUE(changed());
    platform::ResetVideo();
    EXPECT_TRUE(changed());
    EXPECT_EQ(platform::BiosActivePage(), 0);
    EXPECT_FALSE(changed());
}

}  // namespace
