// SPDX-License-Identifier: GPL-3.0-or-later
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

// The codes of the keys GetCh returns. A typed character is its Unicode
// code point (the terminal's characters, not the code page's bytes), with
// these among them:
constexpr int kBackspaceKey = 8;
constexpr int kEnterKey = 13;
constexpr int kEscapeKey = 27;
// Every key that types no character (a function, arrow or editing key, a
// letter pressed with Alt) is this one code, once for each press: the PC's
// read gave 0 and then the scan code, two keys for one press.
constexpr int kFunctionKey = 0x110000;

// Key waiting test; presents the screen first, since the operator is watching.
bool KbHit();

// Waits for one key and returns it without echo.
int GetCh();

// Reads a typed line at the cursor with echo and backspace. The line holds
// as many characters as there are cells from the cursor to the window's
// right edge, and as the buffer of `size` bytes holds in UTF-8 with its
// terminating zero; `buffer` gets the typed text in UTF-8, so a name
// reaches the file system as the operator typed it. Each character is
// echoed as its glyph of the code page, or as kStandInGlyph where the PC
// had none. Control keys and keys without a character are passed over, and
// Enter ends the line: it is not stored, and its echo takes the cursor to
// the start of the next line.
//
// Returns false when characters were typed beyond what the line holds: each
// was refused with the bell, neither stored nor echoed, so the buffer is
// not what was typed and must not be taken for it.
bool ReadLine(char* buffer, size_t size);

}  // namespace platform
