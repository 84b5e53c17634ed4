// SPDX-License-Identifier: GPL-3.0-or-later
// The model terminal: a cursor, a pen, a scrolling region and the cells.
#include "support/terminal_model.h"

using platform::kColumns;
using platform::kRows;
using platform::TerminalCapabilities;
using platform::TerminalPen;

namespace {

// -1 stands for the terminal's own default colour, which is distinct from colour 0.
constexpr TerminalPen kPlain{-1, -1, false, false, false};

bool SamePen(const TerminalPen& a, const TerminalPen& b) {
    return a.foreground == b.foreground && a.background == b.background && a.bold == b.bold && a.blink == b.blink &&
           a.reverse == b.reverse;
}

// The ANSI sequences all take their numbers 1-based.
std::string Sequence(const char* introducer, int number, char final) {
    // The introducer may already hold the first digit of the number: "\x1b[3" with 4 and 'm' gives
    // "\x1b[34m".
    return std::string(introducer) + std::to_string(number) + final;
}

std::string Sequence(int first, int second, char final) {
    return "\x1b[" + std::to_string(first) + ";" + std::to_string(second) + final;
}

std::string Place(int row, int column) {
    return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

}  // namespace

// `bottom` is set from the given height because its default fits only a screen of the page's size.
TerminalModel::TerminalModel(int rows, int columns)
    : height(rows), width(columns), cells(static_cast<size_t>(rows * columns), ModelCell{u' ', kPlain}),
      bottom(rows - 1) {}

// Takes the bytes in one pass, updating cursor, pen, region and cells, which carry over to the
// next call. A sequence or character must not be split between calls, as a cut one is a fault. The
// first fault ends the call and stays recorded.
void TerminalModel::Read(const std::string& bytes) {
    // With background colour erase, cleared cells take the whole current pen, so an erase sent in
    // the wrong pen shows up as a difference from the page.
    auto blank = [this]() { return ModelCell{u' ', backColourErase ? pen : kPlain}; };
    auto lineFeed = [&, this]() {
        // Only a cursor on the region's bottom row scrolls. Anywhere else it moves down one row,
        // and on the last row of the screen, below the region, it stays put.
        if (row != bottom) {
            if (row < height - 1) ++row;
            return;
        }
        // Copied from the top down, so each row is read before it is overwritten.
        for (int r = top; r < bottom; ++r) {
            for (int c = 0; c < width; ++c) cells[static_cast<size_t>(r * width + c)] = At(r + 1, c);
        }
        for (int c = 0; c < width; ++c) cells[static_cast<size_t>(bottom * width + c)] = blank();
        if (top != 0 || bottom != height - 1) ++scrolls;
    };
    size_t at = 0;
    auto fail = [&, this](const char* what) {
        if (fault.empty()) fault = std::string(what) + " at byte " + std::to_string(at);
        at = bytes.size();
    };
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == 0x1B) {
            if (at + 1 >= bytes.size() || bytes[at + 1] != '[') return fail("an escape that is not a CSI");
            at += 2;
            // -1 marks a number that was left out, as opposed to a written 0. "\x1b[;5H" gives
            // {-1, 5}, which is row 0, column 4.
            std::vector<int> numbers{-1};
            while (at < bytes.size() && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';')) {
                if (bytes[at] == ';') {
                    numbers.push_back(-1);
                } else {
                    // The first digit replaces the -1 rather than building on it: "41" goes from
                    // -1 to 4, then to 41.
                    numbers.back() = (numbers.back() < 0 ? 0 : numbers.back() * 10) + (bytes[at] - '0');
                }
                ++at;
            }
            if (at >= bytes.size()) return fail("a CSI without its end");
            const char final = bytes[at++];
            auto number = [&numbers](size_t index, int otherwise) {
                return index < numbers.size() && numbers[index] >= 0 ? numbers[index] : otherwise;
            };
            // Any CSI cancels a waiting wrap, even a change of pen, so the next character
            // overwrites the last column instead of starting a new row.
            wrapPending = false;
            switch (final) {
                case 'H':
                    // A written 0 becomes -1 here and is caught by the check after the switch.
                    row = number(0, 1) - 1;
                    column = number(1, 1) - 1;
                    break;
                case 'G': column = number(0, 1) - 1; break;
                case 'd': row = number(0, 1) - 1; break;
                // Relative moves are not held at the edge; one that goes too far is a fault, so a
                // wrong distance cannot go unnoticed.
                case 'C': column += number(0, 1); break;
                case 'D': column -= number(0, 1); break;
                case 'J':
                    // The erase leaves the cursor where it is, which is why the `clear` text homes
                    // it as well.
                    if (number(0, 0) != 2) return fail("a partial erase");
                    for (ModelCell& cell : cells) cell = blank();
                    break;
                case 'r':
                    // Without numbers the region is the whole screen again. Setting it also homes
                    // the cursor, so the sender has to place the cursor afterwards.
                    top = number(0, 1) - 1;
                    bottom = number(1, height) - 1;
                    row = column = 0;
                    break;
                case 'm':
                    for (int n : numbers) {
                        // A missing number counts as 0, so "\x1b[m" resets the pen. Numbers apply
                        // from left to right: "0;1;33" ends as bold in colour 3.
                        if (n <= 0) pen = kPlain;
                        else if (n == 1) pen.bold = true;
                        else if (n == 5) pen.blink = true;
                        else if (n == 7) pen.reverse = true;
                        else if (n >= 30 && n <= 37) pen.foreground = static_cast<int8_t>(n - 30);
                        else if (n >= 90 && n <= 97) pen.foreground = static_cast<int8_t>(n - 90 + 8);
                        else if (n >= 40 && n <= 47) pen.background = static_cast<int8_t>(n - 40);
                        else return fail("an unknown attribute");
                    }
                    break;
                default: return fail("an unknown CSI");
            }
            // Checked once after every CSI, so the cell write below can index with row and column
            // directly.
            if (row < 0 || row >= height || column < 0 || column >= width) return fail("the cursor off the screen");
            continue;
        }
        if (byte < 0x20) {
            ++at;
            switch (byte) {
                case '\r': column = 0; wrapPending = false; break;
                case '\n': lineFeed(); wrapPending = false; break;
                case '\b': if (column > 0) --column; wrapPending = false; break;
                // The bell leaves a waiting wrap in place, unlike the three cursor controls above.
                case '\a': ++bells; break;
                default: return fail("a control character");
            }
            continue;
        }
        // One UTF-8 character.
        uint32_t code = byte;
        int more = 0;
        // The lead byte gives the top bits and each following byte six more. E2 95 90 starts as 2,
        // becomes 0x95, then 0x2550.
        if (byte >= 0xE0) code = byte & 0x0F, more = 2;
        else if (byte >= 0xC0) code = byte & 0x1F, more = 1;
        else if (byte >= 0x80) return fail("a stray continuation byte");
        ++at;
        for (; more > 0; --more, ++at) {
            if (at >= bytes.size()) return fail("a cut character");
            code = (code << 6) | (static_cast<unsigned char>(bytes[at]) & 0x3F);
        }
        // The wrap put off at the last column happens now, before the write, and scrolls if the
        // cursor is on the region's bottom row.
        if (wrapPending) {
            wrapPending = false;
            column = 0;
            lineFeed();
        }
        cells[static_cast<size_t>(row * width + column)] = ModelCell{static_cast<char16_t>(code), pen};
        if (column < width - 1) {
            ++column;
        } else if (lastCellScrolls) {
            column = 0;
            lineFeed();
        } else {
            wrapPending = true;
        }
    }
}

TerminalCapabilities AnsiCapabilities(int rows, int columns, platform::Palette palette, bool utf8,
                                      bool backColourErase, bool lastCellScrolls) {
    TerminalCapabilities t{};
    t.height = rows;
    t.width = columns;
    t.palette = palette;
    t.utf8 = utf8;
    t.backColourErase = backColourErase;
    t.lastCellScrolls = lastCellScrolls;
    t.clear = "\x1b[H\x1b[2J";
    t.plain = "\x1b[m";
    t.bold = "\x1b[1m";
    t.blink = "\x1b[5m";
    t.reverse = "\x1b[7m";
    t.home = "\x1b[H";
    t.carriageReturn = "\r";
    t.audibleBell = "\a";
    t.scrollForward = "\n";
    t.wholeRegion = Sequence(1, rows, 'r');
    // The tables cover the page's rows and columns, not the terminal's: on a larger terminal the
    // page keeps to the top left corner. Indexes are 0-based and the sequences 1-based, so
    // [10][40] holds "\x1b[11;41H".
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            t.cursorAddress[row][column] = Sequence(row + 1, column + 1, 'H');
        }
        t.rowAddress[row] = Sequence("\x1b[", row + 1, 'd');
        // A region needs at least two rows, so entries with `last` not below `row` stay empty.
        for (int last = row + 1; last < kRows; ++last) t.region[row][last] = Sequence(row + 1, last + 1, 'r');
    }
    for (int column = 0; column < kColumns; ++column) {
        t.columnAddress[column] = Sequence("\x1b[", column + 1, 'G');
        // Here the index is a distance, not a position, so it is sent without adding one, and
        // entry 0 stays empty.
        if (column > 0) {
            t.right[column] = Sequence("\x1b[", column, 'C');
            t.left[column] = Sequence("\x1b[", column, 'D');
        }
    }
    // Has to follow the loop, which fills the same entry with the four-byte "\x1b[1D"; one
    // backspace does the same move.
    t.left[1] = "\b";
    if (palette != platform::Palette::kNone) {
        for (int colour = 0; colour < 16; ++colour) {
            // Colours 0 to 7 use 30 to 37 and the bright ones 90 to 97: 4 gives "\x1b[34m" and 12
            // gives "\x1b[94m".
            t.foreground[colour] = Sequence(colour < 8 ? "\x1b[3" : "\x1b[9", colour % 8, 'm');
        }
        for (int colour = 0; colour < 8; ++colour) t.background[colour] = Sequence("\x1b[4", colour, 'm');
    }
    return t;
}

// Stops at the first difference in row order. Cells outside the page's area on a larger terminal
// are not compared.
std::string DifferenceFromPage(const TerminalModel& model, const platform::VideoPage& page,
                               const TerminalCapabilities& terminal) {
    // A fault comes first, because the rest of those bytes went unread and the cells would
    // mislead.
    if (!model.fault.empty()) return "the model could not read " + model.fault;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const platform::Cell cell = page.cells[row][column];
            const ModelCell& shown = model.At(row, column);
            // The page's cell goes through the same glyph and pen mapping as the terminal's
            // settings ask, so a character or colour it cannot show is expected in its substitute
            // form.
            const char16_t glyph = platform::GlyphOf(cell.character, terminal.utf8);
            const TerminalPen pen = platform::PenOf(cell.attribute, terminal.palette);
            if (shown.glyph != glyph || !SamePen(shown.pen, pen)) {
                return Place(row, column) + ": shows glyph " + std::to_string(shown.glyph) +
                       " in " + std::to_string(shown.pen.foreground) + "/" + std::to_string(shown.pen.background) +
                       " bold " + std::to_string(shown.pen.bold) + " blink " + std::to_string(shown.pen.blink) +
                       " reverse " + std::to_string(shown.pen.reverse) + ", not glyph " + std::to_string(glyph) +
                       " in " + std::to_string(pen.foreground) + "/" + std::to_string(pen.background) + " bold " +
                       std::to_string(pen.bold) + " blink " + std::to_string(pen.blink) + " reverse " +
                       std::to_string(pen.reverse);
            }
        }
    }
    // A waiting wrap counts as a misplaced cursor even when row and column agree, since the next
    // character would land on another row.
    if (model.wrapPending || model.row != page.cursorRow || model.column != page.cursorColumn) {
        return "the cursor is at " + Place(model.row, model.column) + ", not at " +
               Place(page.cursorRow, page.cursorColumn);
    }
    return {};
}
