// SPDX-License-Identifier: GPL-3.0-or-later
// Reads cells of the page model; rows and columns 1-based.
#include "support/page_text.h"

#include "platform/video.h"

namespace page_text {

std::string Cells(uint8_t page, int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column) {
        text.push_back(static_cast<char>(platform::Video.pages[page].cells[row - 1][column - 1].character));
    }
    return text;
}

std::string Row(uint8_t page, int row) {
    std::string text = Cells(page, row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

bool Blank(uint8_t page, int firstRow, int lastRow) {
    for (int row = firstRow; row <= lastRow; ++row) {
        for (const platform::Cell& cell : platform::Video.pages[page].cells[row - 1]) {
            if (cell.character != ' ' || cell.attribute != platform::kNormalAttribute) return false;
        }
    }
    return true;
}

}  // namespace page_text
