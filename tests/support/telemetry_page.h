// SPDX-License-Identifier: GPL-3.0-or-later
// Page 1 as the telemetry displays' tests read and prepare it. Rows and
// columns are 1-based, as the screen layer counts them.
#pragma once

#include <string>

#include "platform/video.h"
#include "support/page_text.h"

namespace telemetry_page {

// `length` cells of page 1 from column, row.
inline std::string Text(int column, int row, int length) {
    return page_text::Cells(1, row, column, column + length - 1);
}

// `line` followed by blanks to `width` characters.
inline std::string Padded(const std::string& line, size_t width) {
    return line + std::string(width - line.size(), ' ');
}

// Every cell of page 1 holds `c`, so a test sees which cells a display wrote.
inline void Fill(char c) {
    for (auto& row : platform::Video.pages[1].cells) {
        for (auto& cell : row) cell.character = static_cast<uint8_t>(c);
    }
}

}  // namespace telemetry_page
