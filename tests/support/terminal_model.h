// SPDX-License-Identifier: GPL-3.0-or-later
// A model terminal that reads the bytes the presenter sends, for checking
// what a frame leaves on the screen rather than which bytes it chose.
//
// It knows the ANSI sequences of `AnsiCapabilities` and nothing else: any
// other byte sequence fails the check that reads it. Rows and columns count
// from 0.
#pragma once

#include <string>
#include <vector>

#include "platform/terminal_frame.h"
#include "platform/video.h"

struct ModelCell {
    char16_t glyph;
    platform::TerminalPen pen;
};

struct TerminalModel {
    int height = platform::kRows;
    int width = platform::kColumns;
    bool backColourErase = true;
    bool lastCellScrolls = false;  // without it, the cursor waits at the last column (as xterm's)
    std::vector<ModelCell> cells;  // row by row
    int row = 0;
    int column = 0;
    bool wrapPending = false;
    int top = 0;  // the scrolling region
    int bottom = platform::kRows - 1;
    platform::TerminalPen pen{-1, -1, false, false, false};
    int bells = 0;
    int scrolls = 0;  // lines scrolled within a region smaller than the screen
    std::string fault;  // the first thing it could not read; empty while it read all

    TerminalModel(int rows, int columns);
    void Read(const std::string& bytes);
    const ModelCell& At(int r, int c) const { return cells[static_cast<size_t>(r * width + c)]; }
};

// The capabilities of an ANSI terminal of the given size, as the model
// reads them.
platform::TerminalCapabilities AnsiCapabilities(int rows, int columns, platform::Palette palette, bool utf8,
                                                bool backColourErase, bool lastCellScrolls);

// Where the model's screen differs from `page` as the terminal should show
// it ("row 3, column 5: ..."), or an empty text.
std::string DifferenceFromPage(const TerminalModel& model, const platform::VideoPage& page,
                               const platform::TerminalCapabilities& terminal);
