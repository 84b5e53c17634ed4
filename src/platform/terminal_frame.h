// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal frame: the bytes that bring a terminal from what it shows to
// the shown page.
//
// A pure function of the picture the terminal shows, the page to show and
// what the terminal can do, so every rule of what is sent (which cells,
// which moves, which colours, when to scroll) is tested and fuzzed on the
// page model alone, against a model of the terminal that reads the bytes
// back. The presenter (terminal_curses.cpp) only looks up the terminal's
// capabilities and writes the bytes. Rows and columns are the page
// model's, counted from 0, which is where the terminal's own top-left cell
// is too.
#pragma once

#include <cstdint>
#include <string>

#include "platform/video.h"

namespace platform {

// How attributes become the terminal's colours: 16 foregrounds, 8 with
// bright ones shown bold, or no colour at all (bold for bright, reverse for
// a coloured background).
enum class Palette : uint8_t { kSixteen, kEight, kNone };

// What the terminal can do, with every parameter already put in: the
// strings are the terminal's own capabilities, without padding. An empty
// string is a capability the terminal lacks (the cursor address and the
// plain attributes are always there).
struct TerminalCapabilities {
    int height;  // the terminal's size in rows and columns
    int width;
    Palette palette;
    bool utf8;              // glyphs outside ASCII can be shown; else they show as '?'
    bool backColourErase;   // a clear fills with the background in use, not the terminal's own
    bool lastCellScrolls;   // writing the bottom-right cell scrolls the screen (wraps at once)
    std::string clear;      // the whole screen blanked, the cursor home
    std::string plain;      // every attribute and colour off
    std::string bold, blink, reverse;
    std::string home;
    std::string carriageReturn;
    std::string audibleBell;
    std::string scrollForward;  // at the bottom of the scrolling region: its rows up by one
    std::string wholeRegion;    // the scrolling region back to the whole terminal
    std::string cursorAddress[kRows][kColumns];
    std::string columnAddress[kColumns];
    std::string rowAddress[kRows];
    std::string right[kColumns];  // right[n]: n columns to the right; [0] unused
    std::string left[kColumns];
    std::string foreground[16];  // by the terminal's colour number
    std::string background[8];
    std::string region[kRows][kRows];  // region[top][bottom]: the scrolling region
};

// The attributes and colours the terminal writes with.
struct TerminalPen {
    int8_t foreground;  // the terminal's colour number; -1: its own default
    int8_t background;
    bool bold, blink, reverse;
};

// What the terminal shows, as far as the bytes sent to it tell.
struct TerminalPicture {
    Cell cells[kRows][kColumns];
    // False for a row whose cells show the terminal's own colours (blanked
    // by a terminal that clears without the background in use), which no
    // coloured cell equals: each of its cells is sent.
    bool rowKnown[kRows];
    int cursorRow;  // -1: not known (past the last column, after a scroll)
    int cursorColumn;
    TerminalPen pen;
    // False when nothing of it is known (a fresh screen, a resize, a shell
    // that wrote over it): the frame clears the screen and sends the page.
    bool valid;
};

// Replaces what `bytes` held with what brings the terminal from `picture`
// to `page`, its cursor left at the page's cursor and, with `ringBell`,
// the bell rung; then `picture` is what the terminal shows. `bytes` keeps
// its capacity from one frame to the next.
void NewFrame(TerminalPicture& picture, const VideoPage& page, bool ringBell, const TerminalCapabilities& terminal,
              std::string& bytes);

// The bytes of a screen that shows only `text`, broken at blanks into rows
// of the terminal's width: for a terminal too small for the page. The
// picture is then not valid, so the next frame sends the whole page.
void NoticeFrame(TerminalPicture& picture, const char* text, const TerminalCapabilities& terminal,
                 std::string& bytes);

// What `attribute` is written with on this terminal.
TerminalPen PenOf(uint8_t attribute, Palette palette);

// The code point a character byte is shown as on this terminal.
char16_t GlyphOf(uint8_t character, bool utf8);

}  // namespace platform
