// The console text window on page 0 and the keyboard functions of the
// console library.
//
// Owns the window rectangle and the current colours. The window is kept in
// 1-based screen columns and rows; the cursor is page 0's BIOS cursor, held
// by platform/video in 0-based cells, so text printed to standard output
// and console output go on from the same place.
#include "platform/conio.h"

#include <algorithm>

#include "platform/runtime.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace platform {

namespace {

constexpr int kEnterKey = 13;
constexpr int kBackspaceKey = 8;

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

}  // namespace

void ResetConio() {
    Console = kStartWindow;
}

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
    for (const char* p = text; *p != '\0'; ++p) {
        const auto character = static_cast<uint8_t>(*p);
        if (character == '\n') {
            LineFeed(row);
        } else if (character == '\r') {
            column = Console.left;
        } else {
            PutCell(kConsolePage, static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1), character,
                    Console.attribute);
            if (column < Console.right) {
                ++column;
            } else {
                column = Console.left;
                LineFeed(row);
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

void ReadLine(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    size_t length = 0;
    for (;;) {
        const int key = GetCh();
        if (key == kEnterKey || key == '\n') break;
        if (key == kBackspaceKey || key == 127) {
            if (length > 0) {
                --length;
                EraseEcho();
            }
            continue;
        }
        // Other control keys and keys without a character have no place in
        // a line; a full buffer takes nothing more, and what it does not
        // take is not echoed either.
        if (key < ' ' || key > 0xFF || length + 1 >= size) continue;
        buffer[length++] = static_cast<char>(key);
        const char echo[2] = {static_cast<char>(key), '\0'};
        CPuts(echo);
    }
    buffer[length] = '\0';
    // The Enter key echoes as a line end, so what follows starts on the
    // next line, as after a line read from the DOS console.
    CPuts("\r\n");
}

}  // namespace platform
