// SPDX-License-Identifier: GPL-3.0-or-later
// A page of the adapter as the web shows it: 25 rows of 80 cells in a
// <pre>, each run of cells of one attribute a <span> whose classes name
// the attribute's colours (f0..f15 the foreground, b0..b7 the background,
// k for blink), each character byte the Unicode glyph of code page 437 the
// terminal shows for it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/video.h"

namespace web {

// "f7 b0", "f14 b1 k": the classes of an attribute byte.
std::string AttributeClasses(uint8_t attribute);

// The page as one <pre class="grid">, its rows ended by line breaks.
std::string PageGridHtml(const platform::VideoPage& page, const char* label);

}  // namespace web
