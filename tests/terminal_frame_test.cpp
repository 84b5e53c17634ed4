// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal frame against a model terminal that reads its bytes back:
// what the terminal shows after each frame must be the page, in its
// colours, with the cursor where the page has it; and the bytes must stay
// few where a frame changes few cells. Rows and columns are 0-based, as the
// page model counts them.
#include "platform/terminal_frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "platform/video.h"
#include "support/program_state.h"
#include "support/terminal_model.h"

namespace {

using platform::kColumns;
using platform::kRows;
using platform::Palette;
using platform::TerminalCapabilities;
using platform::TerminalPicture;
using platform::Video;

void Write(const std::string& text, int row, int column, uint8_t attribute = 7, uint8_t page = 0) {
    platform::BiosWriteString(page, attribute, text.data(), static_cast<uint16_t>(text.size()),
                              static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

// A terminal and the presenter's picture of it, frames sent through both.
struct Screen {
    TerminalCapabilities terminal;
    TerminalModel model;
    TerminalPicture picture{};
    std::string bytes;

    explicit Screen(const TerminalCapabilities& capabilities)
        : terminal(capabilities), model(capabilities.height, capabilities.width) {
        model.backColourErase = capabilities.backColourErase;
        model.lastCellScrolls = capabilities.lastCellScrolls;
    }
    // The bytes of one frame of the shown page, read by the model.
    const std::string& Frame(bool bell = false) {
        platform::NewFrame(picture, Video.pages[Video.shownPage], bell, terminal, bytes);
        model.Read(bytes);
        return bytes;
    }
    std::string Difference() const { return DifferenceFromPage(model, Video.pages[Video.shownPage], terminal); }
};

TerminalCapabilities Xterm() { return AnsiCapabilities(kRows, kColumns, Palette::kSixteen, true, true, false); }

class TerminalFrameTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { ResetProgramState(); }
};

// Each case shows a first page on a fresh screen, changes it and sends the
// second frame; both must leave the page on the terminal.
TEST_F(TerminalFrameTest, EachFrameLeavesThePageOnTheTerminal) {
    struct Case {
        const char* name;
        TerminalCapabilities terminal;
        std::function<void()> before;
        std::function<void()> after;
        size_t mostBytes;       // of the second frame; 0: not counted
        std::string exactBytes;  // of the second frame; empty: not compared
        int scrolls;             // lines the second frame scrolled within a region
    };
    auto menu = [] { Write("D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit", 24, 0); };
    // Lines of other lengths and letters, as no two frames' texts are
    // alike; the rows above `row` go up by one first.
    auto line = [](int n, int row) {
        if (row == kRows - 2) platform::ScrollRectangleUp(0, 7, 0, 0, kRows - 2, kColumns - 1);
        Write(std::string(static_cast<size_t>(20 + (n * 7) % 50), static_cast<char>('a' + n % 26)), row, 0);
    };
    auto lines = [&line](int first, int count) {
        for (int n = first; n < first + count; ++n) line(n, n < kRows - 1 ? n : kRows - 2);
    };
    const Case cases[] = {
        {"nothing changed sends nothing", Xterm(), menu, [] {}, 0, "", 0},
        {"one cell, then the cursor home", Xterm(), menu, [] { Write("X", 10, 40); }, 0,
         "\x1b[11;41HX", 0},
        // The cells between two changes in the pen in use are written
        // again, cheaper than a move.
        {"a gap in the pen in use is written over", Xterm(), [] { Write("abcd", 5, 10); },
         [] { Write("A", 5, 10); Write("C", 5, 12); }, 0, "\x1b[4DAbC", 0},
        // The gap's cells have colours of their own: written in the pen of
        // the changed cells they would come out yellow on blue.
        {"colours over a gap", Xterm(),
         [] { Write("A", 5, 10, 0x1E); Write("xy", 5, 11); Write("B", 5, 13, 0x1E); },
         [] { Write("C", 5, 10, 0x1E); Write("D", 5, 13, 0x1E); }, 40, "", 0},
        {"colours over a gap, eight colours", AnsiCapabilities(kRows, kColumns, Palette::kEight, true, true, false),
         [] { Write("A", 5, 10, 0x1E); Write("x", 5, 11, 0x1F); Write("B", 5, 12, 0x1E); },
         [] { Write("C", 5, 10, 0x1E); Write("D", 5, 12, 0x1E); }, 0, "", 0},
        {"attribute only, then back", Xterm(), [] { Write("DISK", 24, 72); },
         [] { Write("IS", 24, 73, 0x9E); }, 0, "", 0},
        {"a terminal that clears in its own colours gets every cell",
         AnsiCapabilities(kRows, kColumns, Palette::kSixteen, true, false, false), menu,
         [] { Write("PACSAT", 3, 10, 0x0E); }, 0, "", 0},
        {"no colours: bright is bold, a background reverse",
         AnsiCapabilities(kRows, kColumns, Palette::kNone, true, false, false), menu,
         [] { Write(" > DISK ", 24, 72, 0x1E); Write("blink", 2, 2, 0x87); }, 0, "", 0},
        {"no UTF-8: the glyphs outside ASCII are '?'",
         AnsiCapabilities(kRows, kColumns, Palette::kSixteen, false, true, false), menu,
         [] { Write("\xC9\xCD\xBB \x01 \xB0", 1, 1, 0x0F); }, 0, "", 0},
        {"UTF-8 glyphs, the line drawing among them", Xterm(), menu,
         [] { Write("\xC9\xCD\xCD\xBB", 1, 1, 0x0F); Write("\xBA\xDB\xDB\xBA", 2, 1, 0x4F); }, 0, "", 0},
        {"a page switch", Xterm(), [&] { menu(); Write("TLM", 10, 5, 0x0E, 1); },
         [] { platform::BiosSelectPage(1); }, 0, "", 0},
        {"the last column, then the next row", Xterm(), menu,
         [] { Write("E", 3, 79); Write("S", 4, 0); }, 0, "", 0},
        {"a wider and taller terminal", AnsiCapabilities(30, 100, Palette::kSixteen, true, true, false), menu,
         [&] { Write("E", 24, 79); lines(0, 10); }, 0, "", 0},
        // The console's frame window as two lines are printed into it.
        {"a window that moved up is scrolled by the terminal", Xterm(), [&] { menu(); lines(0, 24); },
         [&] { lines(24, 2); }, 120, "", 2},
        {"a window that moved up, no background erase",
         AnsiCapabilities(kRows, kColumns, Palette::kEight, true, false, false), [&] { menu(); lines(0, 24); },
         [&] { lines(24, 3); }, 0, "", 3},
        // Two cells on, the blanks are cheaper than a move.
        {"the cursor moves alone", Xterm(), menu, [] { platform::BiosSetCursor(0, 24, 60); }, 0, "  ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ResetVideo();
        Screen screen(c.terminal);
        c.before();
        screen.Frame();
        ASSERT_EQ(screen.Difference(), "");
        c.after();
        const std::string bytes = screen.Frame();
        EXPECT_EQ(screen.Difference(), "");
        if (c.mostBytes > 0) {
            EXPECT_LE(bytes.size(), c.mostBytes);
        }
        if (!c.exactBytes.empty() || c.name == std::string("nothing changed sends nothing")) {
            EXPECT_EQ(bytes, c.exactBytes);
        }
        EXPECT_EQ(screen.model.scrolls, c.scrolls);
        // And the same page once more sends nothing.
        EXPECT_EQ(screen.Frame(), "");
    }
}

// Many frames of random changes, on terminals of every kind the presenter
// meets: whatever the picture says, the terminal shows the page.
TEST_F(TerminalFrameTest, RandomFramesKeepTheTerminalAndThePictureAlike) {
    const TerminalCapabilities terminals[] = {
        Xterm(),
        AnsiCapabilities(kRows, kColumns, Palette::kEight, true, false, false),
        AnsiCapabilities(kRows, kColumns, Palette::kNone, false, false, false),
        AnsiCapabilities(31, 120, Palette::kSixteen, true, true, false),
    };
    const uint8_t attributes[] = {0x07, 0x0E, 0x1E, 0x0F, 0x70, 0x87, 0x4F, 0x02};
    std::mt19937 random(2027);
    auto pick = [&random](int bound) { return static_cast<int>(random() % static_cast<unsigned>(bound)); };
    for (const TerminalCapabilities& terminal : terminals) {
        SCOPED_TRACE(std::to_string(terminal.width) + "x" + std::to_string(terminal.height) + " palette " +
                     std::to_string(static_cast<int>(terminal.palette)));
        platform::ResetVideo();
        Screen screen(terminal);
        int bells = 0;
        for (int round = 0; round < 400; ++round) {
            switch (pick(6)) {
                case 0:
                case 1:
                    for (int n = pick(40); n > 0; --n) {
                        platform::PutCell(0, static_cast<uint8_t>(pick(kRows)), static_cast<uint8_t>(pick(kColumns)),
                                          static_cast<uint8_t>(pick(256)), attributes[pick(8)]);
                    }
                    break;
                case 2:
                    for (int n = 1 + pick(3); n > 0; --n) {
                        platform::ScrollRectangleUp(0, attributes[pick(2)], 0, 0, kRows - 2, kColumns - 1);
                        Write("line " + std::to_string(round), kRows - 2, 0, attributes[pick(8)]);
                    }
                    break;
                case 3:
                    platform::BiosSetCursor(0, static_cast<uint8_t>(pick(kRows)), static_cast<uint8_t>(pick(kColumns)));
                    break;
                case 4:
                    Write(std::string(static_cast<size_t>(pick(80)), static_cast<char>('a' + pick(26))), pick(kRows),
                          pick(kColumns), attributes[pick(8)]);
                    break;
                default: platform::BlankRectangle(0, attributes[pick(8)], 2, 2, 20, 70); break;
            }
            const bool bell = pick(10) == 0;
            bells += bell ? 1 : 0;
            if (pick(50) == 0) screen.picture.valid = false;
            screen.Frame(bell);
            ASSERT_EQ(screen.Difference(), "") << "round " << round;
        }
        EXPECT_EQ(screen.model.bells, bells);
    }
}

// A terminal that wraps at once would scroll the whole screen at its
// bottom-right cell: that cell is left as it is.
TEST_F(TerminalFrameTest, TheLastCellIsNotWrittenWhereItScrolls) {
    Screen screen(AnsiCapabilities(kRows, kColumns, Palette::kSixteen, true, true, true));
    Write("top", 0, 0);
    Write("XY", 24, 78);
    screen.Frame();
    EXPECT_EQ(screen.model.At(0, 0).glyph, u't');
    EXPECT_EQ(screen.model.At(24, 78).glyph, u'X');
    EXPECT_EQ(screen.model.At(24, 79).glyph, u' ');
    // On a terminal that keeps the cursor there, it is written.
    Screen waiting(Xterm());
    waiting.Frame();
    EXPECT_EQ(waiting.Difference(), "");
}

// A terminal too small for the page shows why, and the page comes back
// whole once it is large enough.
TEST_F(TerminalFrameTest, ANoticeOnASmallTerminalThenThePageWhole) {
    Write("PACSAT", 3, 10, 0x0E);
    const TerminalCapabilities small = AnsiCapabilities(10, 30, Palette::kSixteen, true, true, false);
    Screen screen(small);
    screen.Frame();
    platform::NoticeFrame(screen.picture, "QUORVEN needs 80x25; this terminal is 30x10", small, screen.bytes);
    screen.model.Read(screen.bytes);
    std::string first, second;
    for (int column = 0; column < 30; ++column) {
        first += static_cast<char>(screen.model.At(0, column).glyph);
        second += static_cast<char>(screen.model.At(1, column).glyph);
    }
    EXPECT_EQ(first, "QUORVEN needs 80x25; this     ");
    EXPECT_EQ(second, "terminal is 30x10             ");
    EXPECT_FALSE(screen.picture.valid);
    screen.terminal = Xterm();
    screen.model = TerminalModel(kRows, kColumns);
    screen.model.Read("\x1b[31;44m");  // whatever the screen showed before is cleared
    screen.Frame();
    EXPECT_EQ(screen.Difference(), "");
}

}  // namespace
