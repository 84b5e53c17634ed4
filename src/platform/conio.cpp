// SPDX-License-Identifier: GPL-3.0-or-later
// The console text window on page 0 and the keyboard functions of the
// console library.
//
// Owns the window rectangle and the current colours. The window is kept in
// 1-based screen columns and rows; the cursor is page 0's BIOS cursor, held
// by platform/video in 0-based cells, so text printed to standard output
// and console output go on from the same place.
#include "platform/conio.h"

#include <algorithm>
#include <cstring>

#include "platform/code_page.h"
#include "platform/runtime.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace platform {

namespace {

struct ConsoleWindow {
    int left;
    int top;
    int right;
    int bottom;
    uint8_t attribute;
};

// The whole screen in the normal colours, as the console library starts.
constexpr ConsoleWindow kStartWindow{1, 1, kColumns, kRows, kNormalAttribute};

ConsoleWindow Console = kStartWindow;

VideoPage& Page() { return Video.pages[kConsolePage]; }

// The cursor in 1-based screen coordinates, brought inside the window:
// standard-output text may have left it anywhere on the page.
void CursorInWindow(int& column, int& row) {
    column = std::clamp(Page().cursorColumn + 1, Console.left, Console.right);
    row = std::clamp(Page().cursorRow + 1, Console.top, Console.bottom);
}

void StoreCursor(int column, int row) {
    BiosSetCursor(kConsolePage, static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1));
}

void ScrollWindow() {
    ScrollRectangleUp(kConsolePage, Console.attribute, static_cast<uint8_t>(Console.top - 1),
                      static_cast<uint8_t>(Console.left - 1), static_cast<uint8_t>(Console.bottom - 1),
                      static_cast<uint8_t>(Console.right - 1));
}

void LineFeed(int& row) {
    if (row < Console.bottom) {
        ++row;
    } else {
        ScrollWindow();
    }
}

// Takes back the last echoed character of a typed line, which may have
// wrapped onto the row below the one it started on.
void EraseEcho() {
    int column;
    int row;
    CursorInWindow(column, row);
    if (column > Console.left) {
        --column;
    } else if (row > Console.top) {
        --row;
        column = Console.right;
    } else {
        return;
    }
    PutCell(kConsolePage, static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1), ' ',
            Console.attribute);
    StoreCursor(column, row);
}

// One cell of output at the cursor, which then moves on as the console
// library moved it: past the window's right column to its left column on
// the next row.
void PutGlyph(uint8_t character, int& column, int& row) {
    PutCell(kConsolePage, static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1), character,
            Console.attribute);
    if (column < Console.right) {
        ++column;
    } else {
        column = Console.left;
        LineFeed(row);
    }
}

// Whether a typed key is a character that belongs in a line: not a control
// character of either set, not a key without a character.
bool TypesIntoLine(int key) {
    if (key < ' ' || key == 127 || key >= kFunctionKey) return false;
    if (key >= 0x80 && key < 0xA0) return false;
    return key < 0xD800 || key > 0xDFFF;  // a surrogate is half a character
}

// The start of the last character of `length` bytes of UTF-8.
size_t LastCharacterStart(const char* text, size_t length) {
    size_t start = length - 1;
    while (start > 0 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    return start;
}

}  // namespace

void ResetConio() { Console = kStartWindow; }

void Window(int left, int top, int right, int bottom) {
    // The console library ignores a rectangle that does not fit the screen.
    if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) {
        return;
    }
    Console.left = left;
    Console.top = top;
    Console.right = right;
    Console.bottom = bottom;
    StoreCursor(left, top);
}

void GotoXY(int column, int row) {
    const int screenColumn = Console.left + column - 1;
    const int screenRow = Console.top + row - 1;
    // Positions outside the window are ignored, as the console library did.
    if (column < 1 || row < 1 || screenColumn > Console.right || screenRow > Console.bottom) return;
    StoreCursor(screenColumn, screenRow);
}

int WhereX() {
    int column;
    int row;
    CursorInWindow(column, row);
    return column - Console.left + 1;
}

int WhereY() {
    int column;
    int row;
    CursorInWindow(column, row);
    return row - Console.top + 1;
}

void ClrScr() {
    BlankRectangle(kConsolePage, Console.attribute, static_cast<uint8_t>(Console.top - 1),
                   static_cast<uint8_t>(Console.left - 1), static_cast<uint8_t>(Console.bottom - 1),
                   static_cast<uint8_t>(Console.right - 1));
    StoreCursor(Console.left, Console.top);
}

void CPuts(const char* text) {
    if (text == nullptr) return;
    int column;
    int row;
    CursorInWindow(column, row);
    const char* p = text;
    while (*p != '\0') {
        if (*p == '\n') {
            LineFeed(row);
            ++p;
            continue;
        }
        if (*p == '\r') {
            column = Console.left;
            ++p;
            continue;
        }
        // Every other byte is a cell: the text up to the next line end goes
        // a window row at a time, as PutGlyph would have stored it one by one.
        for (size_t run = std::strcspn(p, "\n\r"); run > 0;) {
            const size_t room = static_cast<size_t>(Console.right - column + 1);
            const size_t count = std::min(run, room);
            PutRun(kConsolePage, static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1), p, count,
                   Console.attribute);
            p += count;
            run -= count;
            if (count == room) {
                column = Console.left;
                LineFeed(row);
            } else {
                column += static_cast<int>(count);
            }
        }
    }
    StoreCursor(column, row);
}

void TextColor(int foreground) {
    // Bit 7 is the blink bit, which the console library let through here.
    Console.attribute = static_cast<uint8_t>((Console.attribute & 0x70) | (foreground & 0x8F));
}

void TextBackground(int background) {
    Console.attribute = static_cast<uint8_t>((Console.attribute & 0x8F) | ((background & 0x07) << 4));
}

bool KbHit() {
    ServiceWait();
    return TerminalKeyWaiting();
}

int GetCh() {
    ServiceWait();
    return TerminalReadKey();  // the terminal honours a termination while it waits
}

bool ReadLine(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    int column;
    int row;
    CursorInWindow(column, row);
    const int cells = Console.right - column + 1;
    int used = 0;
    size_t length = 0;
    bool refused = false;
    for (;;) {
        const int key = GetCh();
        if (key == kEnterKey) break;
        if (key == kBackspaceKey || key == 127) {
            if (length > 0) {
                length = LastCharacterStart(buffer, length);
                --used;
                EraseEcho();
            }
            continue;
        }
        if (!TypesIntoLine(key)) continue;
        char bytes[kMaxUtf8Length];
        const size_t count = EncodeUtf8(static_cast<char32_t>(key), bytes);
        if (used == cells || length + count >= size) {
            // What the line cannot hold is not kept, and the bell says so, as
            // the DOS line input beeped at a full buffer.
            BiosTeletype(kConsolePage, '\a');
            refused = true;
            continue;
        }
        for (size_t i = 0; i < count; ++i) buffer[length++] = bytes[i];
        ++used;
        CursorInWindow(column, row);
        PutGlyph(Cp437ByteOrStandIn(static_cast<char32_t>(key)), column, row);
        StoreCursor(column, row);
    }
    buffer[length] = '\0';
    // The Enter key echoes as a line end, so what follows starts on the
    // next line, as after a line read from the DOS console.
    CPuts("\r\n");
    return !refused;
}

}  // namespace platform
