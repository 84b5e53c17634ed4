// SPDX-License-Identifier: GPL-3.0-or-later
// The colour text adapter and its BIOS video service, as a plain page model.
//
// Four pages of 80 x 25 cells (character byte, attribute byte), a cursor per
// page and the shown page. Everything here counts rows and columns from 0,
// as the BIOS does; the screen layer above adds the 1-based view.
// Presenting the model on a real terminal is platform/terminal's job: this
// file only holds and changes the data, so every screen rule is testable on
// the model alone. A page, row or column outside the adapter is ignored.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int kPageCount = 4;
constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr uint8_t kNormalAttribute = 0x07;  // light grey on black
// The page of the console text window and of text printed to standard
// output, as the run-time library always wrote them.
constexpr uint8_t kConsolePage = 0;

struct Cell {
    uint8_t character;
    uint8_t attribute;
};

struct VideoPage {
    Cell cells[kRows][kColumns];
    uint8_t cursorRow;     // 0..24
    uint8_t cursorColumn;  // 0..79
};

struct VideoState {
    VideoPage pages[kPageCount];
    uint8_t shownPage;
    uint32_t generation;  // bumped on every change, so the presenter can skip idle passes
    uint32_t bells;       // BEL characters met; the presenter rings once per new one
};

extern VideoState Video;

// Blank pages (space, attribute 7), cursors home, page 0 shown.
void ResetVideo();

// Function 13h, write mode 1: one attribute for the whole string, cursor left
// behind the last character. CR, LF, BS and BEL act as the teletype does; a
// text running past column 79 goes on at column 0 of the next row. On the
// bottom row a line feed leaves the cursor where it is and nothing scrolls,
// and characters that would wrap past the last cell are dropped, so the
// telemetry page never moves under its fixed fields.
void BiosWriteString(uint8_t page, uint8_t attribute, const char* text, uint16_t length,
                     uint8_t row, uint8_t column);

// Teletype output of one character on a page (what DOS did with text printed
// to standard output): the character keeps the cell's attribute, LF at the
// bottom row scrolls the whole page up one row.
void BiosTeletype(uint8_t page, char character);

// Function 02h.
void BiosSetCursor(uint8_t page, uint8_t row, uint8_t column);

// Function 05h.
void BiosSelectPage(uint8_t page);

// Function 0Fh: only the active page of the answer is used by the program.
uint8_t BiosActivePage();

// Function 06h on the shown page: lines == 0 blanks the window.
void BiosScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                  uint8_t right);

// Scroll a rectangle of any page up by one row, the new bottom row blank in
// the given attribute (the console window's own scrolling).
void ScrollRectangleUp(uint8_t page, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                       uint8_t right);

// Blank a rectangle of any page in the given attribute (the console
// window's clear).
void BlankRectangle(uint8_t page, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                    uint8_t right);

// Store one cell without any teletype handling (console output).
void PutCell(uint8_t page, uint8_t row, uint8_t column, uint8_t character, uint8_t attribute);

// Store `count` cells of one row from `column` on, one attribute, without
// any teletype handling (console output a run at a time); what would pass
// the row's end is dropped.
void PutRun(uint8_t page, uint8_t row, uint8_t column, const char* text, size_t count, uint8_t attribute);

}  // namespace platform
