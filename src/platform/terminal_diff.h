// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal diff: the cells of the shown page that the terminal does not
// show yet.
//
// A pure function, so every rule of what is sent is tested and fuzzed on
// the page model alone: the shown page and the presenter's shadow of the
// terminal come in, the changes come out, and the shadow leaves equal to
// the page. The presenter (terminal_curses.cpp) only applies the changes.
// Rows and columns are the page model's, counted from 0.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/video.h"

namespace platform {

// What the terminal shows, as far as the presenter knows.
struct TerminalShadow {
    Cell cells[kRows][kColumns];
    // False when nothing of it is known (a fresh screen, a resize, a shell
    // that wrote over it): every cell is sent.
    bool valid;
};

// One cell the terminal must be sent.
struct CellChange {
    uint8_t row;     // 0..24
    uint8_t column;  // 0..79
    Cell cell;
};

// The changes of one present. A record rather than a bare list, so that
// later kinds of change (runs of cells, scrolled regions) join it as fields
// of their own. Its vectors keep their capacity from one present to the
// next: a presenter that keeps one record allocates nothing once the first
// present has passed.
struct TerminalChanges {
    std::vector<CellChange> cells;  // row by row, left to right, each cell at most once
};

// Replaces what `changes` held with every cell of `page` that differs from
// the shadow in its character or its attribute, or with every cell when the
// shadow is not valid; then the shadow holds the page and is valid.
void DiffPage(const VideoPage& page, TerminalShadow& shadow, TerminalChanges& changes);

}  // namespace platform
