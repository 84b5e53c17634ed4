// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal diff on the page model alone: which cells a present sends,
// and the shadow it leaves behind. Rows and columns are 0-based here, as
// the page model counts them.
#include "platform/terminal_diff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/video.h"
#include "support/program_state.h"

namespace platform {

bool operator==(const CellChange& a, const CellChange& b) {
    return a.row == b.row && a.column == b.column && a.cell.character == b.cell.character &&
           a.cell.attribute == b.cell.attribute;
}

void PrintTo(const CellChange& change, std::ostream* os) {
    *os << "(" << int{change.row} << "," << int{change.column} << " '" << change.cell.character << "' "
        << std::hex << int{change.cell.attribute} << std::dec << ")";
}

}  // namespace platform

namespace {

using platform::CellChange;
using platform::TerminalChanges;
using platform::TerminalShadow;
using platform::Video;
using platform::VideoPage;

void Write(uint8_t page, const std::string& text, int row, int column, uint8_t attribute = 7) {
    platform::BiosWriteString(page, attribute, text.data(), static_cast<uint16_t>(text.size()),
                              static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

// A shadow that knows the terminal shows exactly `page`.
TerminalShadow ShadowOf(const VideoPage& page) {
    TerminalShadow shadow{};
    std::memcpy(shadow.cells, page.cells, sizeof shadow.cells);
    shadow.valid = true;
    return shadow;
}

// Every cell of a page, as a full repaint sends it.
std::vector<CellChange> EveryCell(const VideoPage& page) {
    std::vector<CellChange> all;
    for (int row = 0; row < platform::kRows; ++row) {
        for (int column = 0; column < platform::kColumns; ++column) {
            all.push_back({static_cast<uint8_t>(row), static_cast<uint8_t>(column), page.cells[row][column]});
        }
    }
    return all;
}

class TerminalDiffTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { ResetProgramState(); }
};

TEST_F(TerminalDiffTest, ChangesAreTheCellsTheTerminalDoesNotShowYet) {
    struct Case {
        const char* name;
        // Writes the pages and the shadow of what the terminal last
        // showed; returns the page presented now and fills in the changes
        // expected of it.
        std::function<uint8_t(TerminalShadow& shadow, std::vector<CellChange>& expected)> arrange;
    };
    const Case cases[] = {
        {"no change",
         [](TerminalShadow& shadow, std::vector<CellChange>&) {
             Write(0, "PACSAT", 3, 10);
             shadow = ShadowOf(Video.pages[0]);
             return uint8_t{0};
         }},
        {"one cell",
         [](TerminalShadow& shadow, std::vector<CellChange>& expected) {
             Write(0, "PACSAT", 3, 10);
             shadow = ShadowOf(Video.pages[0]);
             Write(0, "X", 24, 79);
             expected = {{24, 79, {'X', 7}}};
             return uint8_t{0};
         }},
        {"attribute only",
         [](TerminalShadow& shadow, std::vector<CellChange>& expected) {
             Write(0, "DISK", 24, 72);
             shadow = ShadowOf(Video.pages[0]);
             Write(0, "IS", 24, 73, 0x1E);  // the same characters, in yellow on blue
             expected = {{24, 73, {'I', 0x1E}}, {24, 74, {'S', 0x1E}}};
             return uint8_t{0};
         }},
        {"a character only, in row order",
         [](TerminalShadow& shadow, std::vector<CellChange>& expected) {
             Write(0, "abc", 5, 0);
             Write(0, "def", 2, 40);
             shadow = ShadowOf(Video.pages[0]);
             Write(0, "aXc", 5, 0);
             Write(0, "Yef", 2, 40);
             expected = {{2, 40, {'Y', 7}}, {5, 1, {'X', 7}}};
             return uint8_t{0};
         }},
        {"invalid shadow repaints everything",
         [](TerminalShadow& shadow, std::vector<CellChange>& expected) {
             Write(0, "PACSAT", 3, 10);
             shadow = ShadowOf(Video.pages[0]);
             shadow.valid = false;
             expected = EveryCell(Video.pages[0]);
             return uint8_t{0};
         }},
        {"page switch sends where the pages differ",
         [](TerminalShadow& shadow, std::vector<CellChange>& expected) {
             Write(0, "console", 0, 0);
             Write(1, "cons", 0, 0);
             Write(1, "TLM", 10, 5, 0x0E);
             shadow = ShadowOf(Video.pages[0]);
             platform::BiosSelectPage(1);
             expected = {{0, 4, {' ', 7}}, {0, 5, {' ', 7}}, {0, 6, {' ', 7}},
                         {10, 5, {'T', 0x0E}}, {10, 6, {'L', 0x0E}}, {10, 7, {'M', 0x0E}}};
             return uint8_t{1};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ResetVideo();
        TerminalShadow shadow{};
        std::vector<CellChange> expected;
        const uint8_t shown = c.arrange(shadow, expected);
        TerminalChanges changes;
        changes.cells.push_back({1, 1, {'?', 0x70}});  // left over from an earlier present
        platform::DiffPage(Video.pages[shown], shadow, changes);
        EXPECT_EQ(changes.cells, expected);
        // The shadow is the page now, and knows it.
        EXPECT_TRUE(shadow.valid);
        EXPECT_EQ(std::memcmp(shadow.cells, Video.pages[shown].cells, sizeof shadow.cells), 0);
        // So the next present of the same page sends nothing.
        platform::DiffPage(Video.pages[shown], shadow, changes);
        EXPECT_TRUE(changes.cells.empty());
    }
}

// The presenter keeps one record of changes: after the first present,
// presenting allocates nothing, however many cells change.
TEST_F(TerminalDiffTest, TheChangesKeepTheirRoomFromOnePresentToTheNext) {
    TerminalShadow shadow{};
    TerminalChanges changes;
    platform::DiffPage(Video.pages[0], shadow, changes);  // the first present: a full repaint
    ASSERT_EQ(changes.cells.size(), static_cast<size_t>(platform::kRows * platform::kColumns));
    const CellChange* room = changes.cells.data();
    const size_t capacity = changes.cells.capacity();
    for (int round = 0; round < 3; ++round) {
        Write(0, std::string(80 * 25, static_cast<char>('a' + round)), 0, 0, static_cast<uint8_t>(round));
        platform::DiffPage(Video.pages[0], shadow, changes);
        EXPECT_EQ(changes.cells.size(), static_cast<size_t>(platform::kRows * platform::kColumns));
        platform::DiffPage(Video.pages[0], shadow, changes);
        EXPECT_TRUE(changes.cells.empty());
        EXPECT_EQ(changes.cells.data(), room);
        EXPECT_EQ(changes.cells.capacity(), capacity);
    }
}

}  // namespace
