// SPDX-License-Identifier: GPL-3.0-or-later
// The console screen layer over the BIOS video functions and the console
// text window.
//
// Columns 1..80 and rows 1..25 come in; the BIOS counts from 0, so each call
// subtracts 1. A value of 0 becomes 255 and is ignored by the page model.
#include "screen/console_screen.h"

#include <algorithm>
#include <cstring>

#include "platform/conio.h"
#include "platform/video.h"

namespace screen {

namespace {

uint8_t BiosCoordinate(int oneBased) { return static_cast<uint8_t>(oneBased - 1); }

}  // namespace

void WriteStringAt(uint8_t page, int column, int row, uint8_t attribute, const char* text) {
    if (text == nullptr) return;
    WriteTextAt(page, column, row, attribute, text, std::strlen(text));
}

void WriteTextAt(uint8_t page, int column, int row, uint8_t attribute, const char* text, size_t length) {
    platform::BiosWriteString(page, attribute, text, static_cast<uint16_t>(std::min<size_t>(length, UINT16_MAX)),
                              BiosCoordinate(row), BiosCoordinate(column));
}

void SetPageCursor(uint8_t page, int row, int column) {
    platform::BiosSetCursor(page, BiosCoordinate(row), BiosCoordinate(column));
}

void ShowPage(uint8_t page) { platform::BiosSelectPage(page); }

void ClearPage(uint8_t page) {
    // The BIOS scroll function acts on the shown page, so the page being
    // cleared is shown for the moment of the clear.
    const uint8_t shown = platform::BiosActivePage();
    platform::BiosSelectPage(page);
    platform::BiosScrollUp(0, kNormal, 0, 0, platform::kRows - 1, platform::kColumns - 1);
    platform::BiosSelectPage(shown);
}

void DrawMenuLine() {
    platform::ClrScr();
    UseWindow(kMenuWindow);
    platform::CPuts(kMenuText);
    UseWindow(kFrameWindow);
}

void PutConsoleLine(const char* line) {
    platform::GotoXY(1, kFrameWindow.bottom);
    platform::CPuts(line);
    platform::CPuts("\n\r");
}

void UseWindow(const WindowRect& window) {
    platform::Window(window.left, window.top, window.right, window.bottom);
}

void UseColours(const ConsoleColours& colours) {
    platform::TextColor(colours.foreground);
    platform::TextBackground(colours.background);
}

}  // namespace screen
