// SPDX-License-Identifier: GPL-3.0-or-later
// The console screen layer: text at a page, column and row; a page's cursor;
// the shown page; clearing a page; the console window; the key menu line.
//
// Columns 1..80 and rows 1..25 here; the BIOS counts from 0, so each call
// subtracts 1. Nothing is checked: callers keep to pages 0..3 and the page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/layout.h"

namespace screen {

constexpr const char* kMenuText = "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit";

void WriteStringAt(uint8_t page, int column, int row, uint8_t attribute, const char* text);
// The same for `length` characters of `text`, a field whose width is known.
void WriteTextAt(uint8_t page, int column, int row, uint8_t attribute, const char* text, size_t length);
void SetPageCursor(uint8_t page, int row, int column);  // row first, as the callers have it
void ShowPage(uint8_t page);
void ClearPage(uint8_t page);
void DrawMenuLine();

// A line of the program's own (the link's state, the archive's) where the
// frame texts scroll: from the start of the frame window's bottom row, as a
// frame's text is printed, with a line end after it. The frame window must
// be in use.
void PutConsoleLine(const char* line);

// The console text window of page 0, and its colours.
void UseWindow(const WindowRect& window);
void UseColours(const ConsoleColours& colours);

}  // namespace screen
