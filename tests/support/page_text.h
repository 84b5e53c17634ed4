// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the page model as text, so a test can compare a row with a string.
// Rows and columns here are 1-based, as the screen layer counts them.
#pragma once

#include <cstdint>
#include <string>

namespace page_text {

// Columns first..last of a row of a page, characters only.
std::string Cells(uint8_t page, int row, int first = 1, int last = 80);

// The same, with the trailing blanks removed.
std::string Row(uint8_t page, int row);

// True when every cell of the row range is a blank with attribute 7.
bool Blank(uint8_t page, int firstRow, int lastRow);

}  // namespace page_text
