// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's character set (code page 437) and the page as plain text.
//
// A cell holds a byte of the adapter's character ROM, not of any text
// encoding: control bytes the BIOS does not act on are glyphs there
// (0x01 is a smiling face), and 0x00 shows as a blank. The terminal shows
// each byte as the Unicode character that looks like that glyph, and reads
// typed characters back into the same byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/video.h"

namespace platform {

// The Unicode code point of the glyph a character byte shows; every one
// lies in the Basic Multilingual Plane.
char16_t Cp437Glyph(uint8_t character);

// The character byte whose glyph is `glyph`, or -1 when the PC has none.
// The blank answers 0x20, never 0x00.
int Cp437Byte(char32_t glyph);

// The cell that shows a character the PC's set has no glyph for (the euro
// sign, a letter of another alphabet): the small black square.
constexpr uint8_t kStandInGlyph = 0xFE;

// Cp437Byte, with kStandInGlyph where the PC has none.
uint8_t Cp437ByteOrStandIn(char32_t character);

// Writes the UTF-8 form of a character (at most 4 bytes, 3 for every glyph
// of the code page) and returns its length. `character` is a Unicode code
// point, not a surrogate.
constexpr size_t kMaxUtf8Length = 4;
size_t EncodeUtf8(char32_t character, char* out);

// A page as UTF-8 text, one line per row ended by "\n", trailing blanks of
// each row and empty bottom rows left out (an empty page gives "").
// Writes at most size - 1 bytes and always terminates; a page never needs
// more than kPageTextSize.
constexpr size_t kPageTextSize = kRows * (kColumns * 3 + 1) + 1;
size_t FormatPageText(const VideoPage& page, char* out, size_t size);

}  // namespace platform
