// SPDX-License-Identifier: GPL-3.0-or-later
// The screen layer on the page model: right-aligned and empty writes, the
// cursor after a write, hidden pages, clearing and the key menu line.
#include "screen/console_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/conio.h"
#include "platform/video.h"
#include "support/page_text.h"
#include "support/program_state.h"

namespace {

using platform::Video;

class ConsoleScreenTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }

    static void FillPage(uint8_t page, char character) {
        for (int row = 1; row <= 25; ++row) screen::WriteStringAt(page, 1, row, 0x1E, std::string(80, character).c_str());
    }
};

TEST_F(ConsoleScreenTest, RightAlignedWriteLeavesColumn80) {
    const std::string name = " PACSAT";
    screen::WriteStringAt(1, 80 - static_cast<int>(name.size()), 1, 7, name.c_str());
    EXPECT_EQ(page_text::Cells(1, 1, 73, 79), name);
    EXPECT_EQ(page_text::Cells(1, 1, 80, 80), " ");
    EXPECT_EQ(page_text::Row(1, 2), "");
}

TEST_F(ConsoleScreenTest, WriteAtTheTopLeftLeavesTheCursorBehindTheText) {
    screen::WriteStringAt(1, 1, 1, 7, "TLM");
    EXPECT_EQ(page_text::Row(1, 1), "TLM");
    EXPECT_EQ(Video.pages[1].cursorRow, 0);
    EXPECT_EQ(Video.pages[1].cursorColumn, 3);  // column 4, 1 + length
}

TEST_F(ConsoleScreenTest, EmptyTextChangesNoCell) {
    FillPage(1, '#');
    const platform::VideoState before = Video;
    screen::WriteStringAt(1, 10, 5, 7, "");
    EXPECT_EQ(std::memcmp(before.pages[1].cells, Video.pages[1].cells, sizeof before.pages[1].cells), 0);
}

TEST_F(ConsoleScreenTest, WritingAHiddenPageLeavesTheShownPage) {
    screen::WriteStringAt(1, 5, 3, 7, "hidden");
    EXPECT_EQ(Video.shownPage, 0);
    EXPECT_TRUE(page_text::Blank(0, 1, 25));
    screen::ShowPage(1);
    EXPECT_EQ(Video.shownPage, 1);
    EXPECT_EQ(page_text::Cells(1, 3, 5, 10), "hidden");
}

TEST_F(ConsoleScreenTest, SetPageCursorTakesRowFirst) {
    screen::SetPageCursor(1, 3, 7);
    EXPECT_EQ(Video.pages[1].cursorRow, 2);
    EXPECT_EQ(Video.pages[1].cursorColumn, 6);
    EXPECT_EQ(Video.pages[0].cursorRow, 0);
}

TEST_F(ConsoleScreenTest, ClearPageBlanksItAndKeepsTheShownPage) {
    struct Case {
        uint8_t shown;
        uint8_t cleared;
    };
    for (const Case c : {Case{0, 1}, Case{0, 0}, Case{1, 3}}) {
        SCOPED_TRACE(testing::Message() << "shown " << int(c.shown) << " cleared " << int(c.cleared));
        for (uint8_t page = 0; page < platform::kPageCount; ++page) FillPage(page, '#');
        screen::ShowPage(c.shown);
        screen::ClearPage(c.cleared);
        EXPECT_EQ(Video.shownPage, c.shown);
        for (uint8_t page = 0; page < platform::kPageCount; ++page) {
            EXPECT_EQ(page_text::Blank(page, 1, 25), page == c.cleared) << "page " << int(page);
        }
    }
}

TEST_F(ConsoleScreenTest, MenuLineClearsRows1To24AndKeepsTheRestOfRow25) {
    FillPage(0, '#');
    platform::Window(1, 1, 80, 24);
    screen::DrawMenuLine();
    EXPECT_TRUE(page_text::Blank(0, 1, 24));
    EXPECT_EQ(page_text::Cells(0, 25, 1, 58), screen::kMenuText);
    EXPECT_EQ(page_text::Cells(0, 25, 59, 80), std::string(22, '#'));
    EXPECT_EQ(Video.pages[0].cells[24][60].attribute, 0x1E);
    EXPECT_EQ(Video.pages[0].cells[24][0].attribute, 7);
}

TEST_F(ConsoleScreenTest, MenuLineWithTheWholeScreenWindowBlanksAll25RowsFirst) {
    FillPage(0, '#');
    platform::Window(1, 1, 80, 25);
    screen::DrawMenuLine();
    EXPECT_TRUE(page_text::Blank(0, 1, 24));
    EXPECT_EQ(page_text::Row(0, 25), screen::kMenuText);
}

TEST_F(ConsoleScreenTest, MenuLineUsesTheCurrentColours) {
    platform::TextColor(14);
    platform::TextBackground(1);
    screen::DrawMenuLine();
    EXPECT_EQ(Video.pages[0].cells[24][0].attribute, 0x1E);
    EXPECT_EQ(Video.pages[0].cells[24][57].attribute, 0x1E);
}

TEST_F(ConsoleScreenTest, NextConsoleOutputAfterTheMenuLineStartsAtTheTopLeft) {
    platform::Window(1, 1, 80, 25);
    platform::GotoXY(10, 12);
    screen::DrawMenuLine();
    platform::CPuts("next\n\r");
    EXPECT_EQ(page_text::Row(0, 1), "next");
    EXPECT_EQ(platform::WhereX(), 1);
    EXPECT_EQ(platform::WhereY(), 2);
    // The window is rows 1 to 24 again: text scrolls there, not over the menu.
    for (int line = 0; line < 30; ++line) platform::CPuts("line\n\r");
    EXPECT_EQ(page_text::Row(0, 25), screen::kMenuText);
}

}  // namespace
