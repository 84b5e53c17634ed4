// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal diff, cell by cell, skipping the rows that did not change.
#include "platform/terminal_diff.h"

#include <cstring>

namespace platform {

namespace {

constexpr size_t kCells = static_cast<size_t>(kRows) * kColumns;

// A row is compared in one memcmp: a cell is its two bytes and nothing else.
static_assert(sizeof(Cell) == 2, "a cell is a character byte and an attribute byte");

}  // namespace

void DiffPage(const VideoPage& page, TerminalShadow& shadow, TerminalChanges& changes) {
    changes.cells.clear();
    // Once, at the first present; from then on the capacity is kept.
    changes.cells.reserve(kCells);
    for (int row = 0; row < kRows; ++row) {
        // Most presents change a few fields of a page: whole rows are alike.
        if (shadow.valid && std::memcmp(page.cells[row], shadow.cells[row], sizeof page.cells[row]) == 0) {
            continue;
        }
        for (int column = 0; column < kColumns; ++column) {
            const Cell& cell = page.cells[row][column];
            Cell& seen = shadow.cells[row][column];
            if (shadow.valid && seen.character == cell.character && seen.attribute == cell.attribute) continue;
            changes.cells.push_back(CellChange{static_cast<uint8_t>(row), static_cast<uint8_t>(column), cell});
            seen = cell;
        }
    }
    shadow.valid = true;
}

}  // namespace platform
