// The run-time library's console text window, always on page 0.
//
// Coordinates given to and returned by these functions are 1-based and
// relative to the current window, as the console library counted them;
// Window() itself takes 1-based screen columns and rows. The window's cursor
// is page 0's BIOS cursor, so console output and text printed to standard
// output share one position, as they did on the PC.
#pragma once

#include <cstddef>

namespace platform {

void ResetConio();

// Sets the window rectangle (screen columns and rows, 1-based, inclusive) and
// puts the cursor at its top-left cell.
void Window(int left, int top, int right, int bottom);

// Moves the cursor to a column and row counted inside the window.
void GotoXY(int column, int row);
int WhereX();
int WhereY();

// Blanks the window in the current colours; cursor to its top-left.
void ClrScr();

// Writes text at the cursor in the current colours. LF goes down one row
// (scrolling the window at its bottom row), CR to the window's first column;
// no CR is added to an LF. Other bytes are stored as they are.
void CPuts(const char* text);

void TextColor(int foreground);      // 0..15
void TextBackground(int background);  // 0..7

// Key waiting test; presents the screen first, since the operator is watching.
bool KbHit();

// Waits for one key and returns it without echo: its character code, 13 for
// Enter, 8 for Backspace, 27 for Escape.
int GetCh();

// Reads a typed line at the cursor with echo and backspace, into a buffer of
// `size` bytes (at most size - 1 characters kept, always zero-terminated).
// Keys beyond what the buffer holds are neither stored nor echoed, other
// control keys are passed over, and Enter ends the line: it is not stored,
// and its echo takes the cursor to the start of the next line.
void ReadLine(char* buffer, size_t size);

}  // namespace platform
