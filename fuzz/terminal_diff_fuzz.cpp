// SPDX-License-Identifier: GPL-3.0-or-later
// Random pages and terminal shadows through the terminal diff. Applying the
// changes to the shadow as it came in must give the page; a cell that was
// equal in a valid shadow is never reported, and an invalid shadow reports
// every cell; changes lie on the page, in row order, each cell once, and
// carry the page's cell; the shadow leaves as the page, valid, so a second
// diff reports nothing. Any breach stops the target.
//
// Input: byte 0 holds the flags (bit 0: the shadow is valid; bit 1: the
// shadow is cells of its own, else a copy of the page with edits), bytes 1
// and 2 the length of the page's part (little-endian, cut to what there
// is), then the page's cells as character and attribute bytes, repeated over
// the page when short, then the shadow's: its cells the same way, or edits
// of four bytes (row, column, character, attribute; row and column modulo
// the page's).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal_diff.h"
#include "platform/video.h"

namespace {

using platform::Cell;
using platform::kColumns;
using platform::kRows;

constexpr size_t kCells = static_cast<size_t>(kRows) * kColumns;

void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "terminal diff: %s\n", what);
    std::abort();
}

bool Same(Cell a, Cell b) { return a.character == b.character && a.attribute == b.attribute; }

// Cells from pairs of bytes, repeated; blanks when there is not one pair.
void Fill(Cell (&cells)[kRows][kColumns], const uint8_t* bytes, size_t length) {
    const size_t pairs = length / 2;
    for (size_t i = 0; i < kCells; ++i) {
        Cell& cell = cells[i / kColumns][i % kColumns];
        if (pairs == 0) {
            cell = Cell{' ', platform::kNormalAttribute};
        } else {
            const size_t at = 2 * (i % pairs);
            cell = Cell{bytes[at], bytes[at + 1]};
        }
    }
}

// Kept from one input to the next, as the presenter keeps its own.
platform::VideoPage Page;
platform::TerminalShadow Shadow;
platform::TerminalShadow Before;
platform::TerminalChanges Changes;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    const size_t pageLength = std::min<size_t>(static_cast<size_t>(data[1] | data[2] << 8), size - 3);
    const uint8_t* pageBytes = data + 3;
    const uint8_t* shadowBytes = pageBytes + pageLength;
    const size_t shadowLength = size - 3 - pageLength;

    Page = {};
    Fill(Page.cells, pageBytes, pageLength);
    Shadow = {};
    if ((flags & 0x02) != 0) {
        Fill(Shadow.cells, shadowBytes, shadowLength);
    } else {
        std::memcpy(Shadow.cells, Page.cells, sizeof Shadow.cells);
        for (size_t at = 0; at + 4 <= shadowLength; at += 4) {
            Shadow.cells[shadowBytes[at] % kRows][shadowBytes[at + 1] % kColumns] =
                Cell{shadowBytes[at + 2], shadowBytes[at + 3]};
        }
    }
    Shadow.valid = (flags & 0x01) != 0;
    Before = Shadow;

    platform::DiffPage(Page, Shadow, Changes);

    long last = -1;
    for (const platform::CellChange& change : Changes.cells) {
        Check(change.row < kRows && change.column < kColumns, "a change outside the page");
        const long at = static_cast<long>(change.row) * kColumns + change.column;
        Check(at > last, "changes out of row order or a cell twice");
        last = at;
        const Cell shown = Page.cells[change.row][change.column];
        Check(Same(change.cell, shown), "a change that is not the page's cell");
        Cell& seen = Before.cells[change.row][change.column];
        Check(!Before.valid || !Same(seen, shown), "a change reported for an equal cell");
        seen = change.cell;
    }
    Check(std::memcmp(Before.cells, Page.cells, sizeof Page.cells) == 0,
          "the changes applied to the shadow do not give the page");
    Check(Before.valid || Changes.cells.size() == kCells, "an invalid shadow not repainted whole");
    Check(Shadow.valid && std::memcmp(Shadow.cells, Page.cells, sizeof Page.cells) == 0,
          "the shadow is not the page after the diff");
    platform::DiffPage(Page, Shadow, Changes);
    Check(Changes.cells.empty(), "a second diff of the same page reports changes");
    return 0;
}
