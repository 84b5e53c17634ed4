// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal frame: rows scrolled with the terminal's own region where
// the page moved up, then the changed cells row by row, each reached by
// the shortest of the moves the terminal has.
#include "platform/terminal_frame.h"

#include <cstring>

#include "platform/code_page.h"

namespace platform {

namespace {

// The PC's colour numbers (blue is 1, red is 4) in the terminal's order
// (red is 1).
constexpr int8_t kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A row is compared in one memcmp: a cell is its two bytes and nothing else.
static_assert(sizeof(Cell) == 2, "a cell is a character byte and an attribute byte");

bool SameCell(Cell a, Cell b) { return a.character == b.character && a.attribute == b.attribute; }

bool SamePen(const TerminalPen& a, const TerminalPen& b) {
    return a.foreground == b.foreground && a.background == b.background && a.bold == b.bold && a.blink == b.blink &&
           a.reverse == b.reverse;
}

constexpr TerminalPen kPlainPen{-1, -1, false, false, false};

bool RowShown(const TerminalPicture& picture, const VideoPage& page, int pictureRow, int pageRow) {
    return picture.rowKnown[pictureRow] &&
           std::memcmp(picture.cells[pictureRow], page.cells[pageRow], sizeof page.cells[pageRow]) == 0;
}

size_t GlyphBytes(char16_t glyph) { return glyph < 0x80 ? 1 : glyph < 0x800 ? 2 : 3; }

// The cells a terminal's clear leaves: blank in the page's own colours
// where it clears with the background in use (the pen is set to them
// first), and where there are no colours; else blank in the terminal's
// own colours, which are not the page's.
constexpr Cell kClearedCell{' ', kNormalAttribute};

class FrameWriter {
public:
    FrameWriter(TerminalPicture& picture, const TerminalCapabilities& terminal, std::string& out)
        : picture_(picture), terminal_(terminal), out_(out) {
        out_.clear();
    }

    // The screen blanked, as `kClearedCell` says, the cursor home.
    void Clear() {
        Plain();
        if (ClearsInPageColours() && terminal_.palette != Palette::kNone) UsePen(PenOf(kNormalAttribute, terminal_.palette));
        out_ += terminal_.clear;
        ForgetRows(0, kRows - 1);
        picture_.cursorRow = 0;
        picture_.cursorColumn = 0;
        picture_.valid = true;
    }

    // Rows top..bottom of the picture up by `count`, the rows that come
    // in at the bottom blanked as a clear blanks them.
    void ScrollUp(int top, int bottom, int count) {
        if (ClearsInPageColours() && terminal_.palette != Palette::kNone) {
            UsePen(PenOf(kNormalAttribute, terminal_.palette));
        } else if (!SamePen(picture_.pen, kPlainPen)) {
            Plain();
        }
        out_ += terminal_.region[top][bottom];
        // Where the cursor is once a region is set differs from terminal to
        // terminal: it is placed by its address.
        out_ += terminal_.cursorAddress[bottom][0];
        for (int n = 0; n < count; ++n) out_ += terminal_.scrollForward;
        out_ += terminal_.wholeRegion;
        picture_.cursorRow = picture_.cursorColumn = -1;
        for (int row = top; row <= bottom - count; ++row) {
            std::memcpy(picture_.cells[row], picture_.cells[row + count], sizeof picture_.cells[row]);
            picture_.rowKnown[row] = picture_.rowKnown[row + count];
        }
        ForgetRows(bottom - count + 1, bottom);
    }

    // What a scroll of `count` over top..bottom costs beyond the cells.
    size_t ScrollCost(int top, int bottom, int count) const {
        return terminal_.region[top][bottom].size() + terminal_.cursorAddress[bottom][0].size() +
               static_cast<size_t>(count) * terminal_.scrollForward.size() + terminal_.wholeRegion.size() + terminal_.plain.size();
    }

    void MoveTo(const VideoPage& page, int row, int column) {
        const int fromRow = picture_.cursorRow;
        const int fromColumn = picture_.cursorColumn;
        if (row == fromRow && column == fromColumn) return;
        const std::string* best = &terminal_.cursorAddress[row][column];
        auto consider = [&best](const std::string& other) {
            if (!other.empty() && other.size() < best->size()) best = &other;
        };
        if (row == 0 && column == 0) consider(terminal_.home);
        if (fromRow == row) {
            consider(terminal_.columnAddress[column]);
            if (column == 0) consider(terminal_.carriageReturn);
            if (column > fromColumn) consider(terminal_.right[column - fromColumn]);
            if (column < fromColumn) consider(terminal_.left[fromColumn - column]);
            if (column > fromColumn && WritesOver(page, column, best->size())) return;
        } else if (fromRow >= 0 && column == fromColumn) {
            consider(terminal_.rowAddress[row]);
        }
        out_ += *best;
        picture_.cursorRow = row;
        picture_.cursorColumn = column;
    }

    void Put(int row, int column, Cell cell) {
        UsePen(PenOf(cell.attribute, terminal_.palette));
        AppendGlyph(GlyphOf(cell.character, terminal_.utf8));
        picture_.cells[row][column] = cell;
        // At the last column the cursor stays or wraps, as the terminal
        // has it: the next move is an address.
        if (++picture_.cursorColumn >= kColumns) picture_.cursorRow = picture_.cursorColumn = -1;
    }

    void Append(const std::string& text) { out_ += text; }

    void Plain() {
        out_ += terminal_.plain;
        picture_.pen = kPlainPen;
    }

private:
    bool ClearsInPageColours() const { return terminal_.backColourErase || terminal_.palette == Palette::kNone; }

    void ForgetRows(int first, int last) {
        const bool known = ClearsInPageColours();
        for (int row = first; row <= last; ++row) {
            for (Cell& cell : picture_.cells[row]) cell = kClearedCell;
            picture_.rowKnown[row] = known;
        }
    }

    // A short gap of cells that the terminal already shows, in the pen in
    // use, is written again when that is cheaper than moving over it.
    // Only cells whose pen is the one in use may be written so: any other
    // would come out in the wrong colours.
    bool WritesOver(const VideoPage& page, int column, size_t moveCost) {
        const int row = picture_.cursorRow;
        size_t cost = 0;
        for (int at = picture_.cursorColumn; at < column; ++at) {
            const Cell cell = page.cells[row][at];
            if (!SamePen(PenOf(cell.attribute, terminal_.palette), picture_.pen)) return false;
            cost += GlyphBytes(GlyphOf(cell.character, terminal_.utf8));
            if (cost > moveCost) return false;
        }
        for (int at = picture_.cursorColumn; at < column; ++at) {
            AppendGlyph(GlyphOf(page.cells[row][at].character, terminal_.utf8));
        }
        picture_.cursorColumn = column;
        return true;
    }

    void UsePen(const TerminalPen& pen) {
        const TerminalPen& now = picture_.pen;
        if (SamePen(pen, now)) return;
        // Attributes are only ever switched off all together.
        if ((now.bold && !pen.bold) || (now.blink && !pen.blink) || (now.reverse && !pen.reverse) ||
            (pen.foreground < 0 && now.foreground >= 0) || (pen.background < 0 && now.background >= 0)) {
            Plain();
        }
        if (pen.foreground >= 0 && pen.foreground != picture_.pen.foreground) {
            out_ += terminal_.foreground[pen.foreground];
        }
        if (pen.background >= 0 && pen.background != picture_.pen.background) {
            out_ += terminal_.background[pen.background];
        }
        if (pen.bold && !picture_.pen.bold) out_ += terminal_.bold;
        if (pen.blink && !picture_.pen.blink) out_ += terminal_.blink;
        if (pen.reverse && !picture_.pen.reverse) out_ += terminal_.reverse;
        picture_.pen = pen;
    }

    // UTF-8, the character type the display chose; ASCII only without it.
    void AppendGlyph(char16_t glyph) {
        const auto code = static_cast<uint32_t>(glyph);
        if (code < 0x80) {
            out_ += static_cast<char>(code);
        } else if (code < 0x800) {
            out_ += static_cast<char>(0xC0 | (code >> 6));
            out_ += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out_ += static_cast<char>(0xE0 | (code >> 12));
            out_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out_ += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    TerminalPicture& picture_;
    const TerminalCapabilities& terminal_;
    std::string& out_;
};

// The cells of `page` row `pageRow` that differ from what the picture
// shows at `pictureRow`.
int ChangedCells(const TerminalPicture& picture, const VideoPage& page, int pictureRow, int pageRow) {
    if (!picture.rowKnown[pictureRow]) return kColumns;
    int changed = 0;
    for (int column = 0; column < kColumns; ++column) {
        if (!SameCell(picture.cells[pictureRow][column], page.cells[pageRow][column])) ++changed;
    }
    return changed;
}

// A window of text that moved up (the console's frame window as lines are
// printed into it) is scrolled by the terminal, when the rows that moved
// cost more to send again than the scroll does.
void ScrollWhereMoved(FrameWriter& writer, const TerminalPicture& picture, const VideoPage& page,
                      const TerminalCapabilities& terminal) {
    if (terminal.scrollForward.empty() || terminal.wholeRegion.empty()) return;
    int bestTop = 0, bestBottom = 0, bestCount = 0;
    long bestSaving = 0;
    for (int count = 1; count < kRows; ++count) {
        int row = 0;
        while (row + count < kRows) {
            if (!RowShown(picture, page, row + count, row)) {
                ++row;
                continue;
            }
            // A run of page rows that the picture shows `count` rows lower.
            const int top = row;
            long saved = 0;
            while (row + count < kRows && RowShown(picture, page, row + count, row)) {
                saved += ChangedCells(picture, page, row, row);
                ++row;
            }
            const int bottom = row - 1 + count;
            if (terminal.region[top][bottom].empty()) continue;
            // The rows that come in blank may need more cells sent than
            // the picture's rows there did.
            for (int in = bottom - count + 1; in <= bottom; ++in) saved -= kColumns - ChangedCells(picture, page, in, in);
            const long saving = saved - static_cast<long>(writer.ScrollCost(top, bottom, count));
            if (saving > bestSaving) {
                bestSaving = saving;
                bestTop = top;
                bestBottom = bottom;
                bestCount = count;
            }
        }
    }
    if (bestCount > 0) writer.ScrollUp(bestTop, bestBottom, bestCount);
}

// The terminal's bottom-right cell, written on a terminal that wraps at
// once, would scroll the whole screen.
bool LastCellScrolls(const TerminalCapabilities& terminal, int row, int column) {
    return terminal.lastCellScrolls && row == kRows - 1 && column == kColumns - 1 && terminal.height == kRows &&
           terminal.width == kColumns;
}

}  // namespace

TerminalPen PenOf(uint8_t attribute, Palette palette) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    TerminalPen pen{-1, -1, false, (attribute & 0x80) != 0, false};
    switch (palette) {
        case Palette::kSixteen:
            pen.foreground = static_cast<int8_t>(kTerminalColour[foreground & 7] + (foreground & 8));
            pen.background = kTerminalColour[background];
            break;
        case Palette::kEight:
            pen.foreground = kTerminalColour[foreground & 7];
            pen.background = kTerminalColour[background];
            pen.bold = (foreground & 8) != 0;
            break;
        case Palette::kNone:
            pen.bold = (foreground & 8) != 0;
            pen.reverse = background != 0;
            break;
    }
    return pen;
}

char16_t GlyphOf(uint8_t character, bool utf8) {
    const char16_t glyph = Cp437Glyph(character);
    return !utf8 && glyph >= 0x80 ? u'?' : glyph;
}

void NewFrame(TerminalPicture& picture, const VideoPage& page, bool ringBell, const TerminalCapabilities& terminal,
              std::string& bytes) {
    FrameWriter writer(picture, terminal, bytes);
    if (!picture.valid) {
        writer.Clear();
    } else {
        ScrollWhereMoved(writer, picture, page, terminal);
    }
    for (int row = 0; row < kRows; ++row) {
        // Most frames change a few fields of a page: whole rows are alike.
        if (RowShown(picture, page, row, row)) continue;
        const bool known = picture.rowKnown[row];
        for (int column = 0; column < kColumns; ++column) {
            const Cell cell = page.cells[row][column];
            if (known && SameCell(picture.cells[row][column], cell)) continue;
            if (LastCellScrolls(terminal, row, column)) continue;
            writer.MoveTo(page, row, column);
            writer.Put(row, column, cell);
        }
        picture.rowKnown[row] = true;
    }
    if (ringBell) writer.Append(terminal.audibleBell);
    const int cursorRow = page.cursorRow < kRows ? page.cursorRow : kRows - 1;
    const int cursorColumn = page.cursorColumn < kColumns ? page.cursorColumn : kColumns - 1;
    writer.MoveTo(page, cursorRow, cursorColumn);
}

void NoticeFrame(TerminalPicture& picture, const char* text, const TerminalCapabilities& terminal,
                 std::string& bytes) {
    FrameWriter writer(picture, terminal, bytes);
    writer.Plain();
    writer.Append(terminal.clear);
    const char* rest = text;
    for (int row = 0; terminal.width > 0 && row < terminal.height && row < kRows && *rest != '\0'; ++row) {
        int take = static_cast<int>(std::strlen(rest));
        if (take > terminal.width) {
            take = terminal.width;
            while (take > 0 && rest[take] != ' ') --take;
            if (take == 0) take = terminal.width;
        }
        writer.Append(terminal.cursorAddress[row][0]);
        writer.Append(std::string(rest, static_cast<size_t>(take)));
        rest += take;
        while (*rest == ' ') ++rest;
    }
    picture.valid = false;
}

}  // namespace platform
