// SPDX-License-Identifier: GPL-3.0-or-later
// Random pages through the terminal frame, read back by the model terminal
// of the tests: a first frame on a fresh screen and a second one after
// edits (the frame window scrolled, cells changed, the cursor moved) must
// each leave the page on the terminal, with the cursor where the page has
// it, and the same page once more must send nothing. Any breach stops the
// target.
//
// Input: byte 0 chooses the terminal (bits 0-1: the palette, 16, 8 or no
// colours; bit 2: it clears with the background in use; bit 3: UTF-8; bit
// 4: larger than the page), byte 1 how many rows the frame window scrolls
// (0 to 3) and bytes 2 and 3 the second cursor, bytes 4 and 5 the length
// of the first page's part (little-endian, cut to what there is), then the
// first page's cells as character and attribute bytes, repeated over the
// page when short, then edits of four bytes (row, column, character,
// attribute; row and column modulo the page's).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/terminal_frame.h"
#include "platform/video.h"
#include "support/terminal_model.h"

namespace {

using platform::Cell;
using platform::kColumns;
using platform::kRows;

constexpr size_t kCells = static_cast<size_t>(kRows) * kColumns;

void Check(const std::string& difference, const char* when) {
    if (difference.empty()) return;
    std::fprintf(stderr, "terminal frame, %s: %s\n", when, difference.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const uint8_t flags = data[0];
    const platform::Palette palettes[] = {platform::Palette::kSixteen, platform::Palette::kEight,
                                          platform::Palette::kNone, platform::Palette::kSixteen};
    const bool larger = (flags & 0x10) != 0;
    // Made once for each kind: some 2,700 strings each.
    static platform::TerminalCapabilities* kinds[32] = {};
    platform::TerminalCapabilities*& kind = kinds[flags & 0x1F];
    if (kind == nullptr) {
        kind = new platform::TerminalCapabilities(
            AnsiCapabilities(larger ? kRows + 7 : kRows, larger ? kColumns + 20 : kColumns, palettes[flags & 0x03],
                             (flags & 0x08) != 0, (flags & 0x04) != 0, false));
    }
    const platform::TerminalCapabilities& terminal = *kind;
    TerminalModel model(terminal.height, terminal.width);
    model.backColourErase = terminal.backColourErase;
    const size_t pageLength = std::min<size_t>(static_cast<size_t>(data[4] | data[5] << 8), size - 6);
    const uint8_t* pageBytes = data + 6;
    const uint8_t* edits = pageBytes + pageLength;
    const size_t editLength = size - 6 - pageLength;

    static platform::VideoPage page;
    static platform::TerminalPicture picture;
    static std::string bytes;
    page = {};
    picture = {};
    const size_t pairs = pageLength / 2;
    for (size_t i = 0; i < kCells; ++i) {
        page.cells[i / kColumns][i % kColumns] =
            pairs == 0 ? Cell{' ', platform::kNormalAttribute}
                       : Cell{pageBytes[2 * (i % pairs)], pageBytes[2 * (i % pairs) + 1]};
    }
    platform::NewFrame(picture, page, false, terminal, bytes);
    model.Read(bytes);
    Check(DifferenceFromPage(model, page, terminal), "the first frame");

    for (int n = data[1] % 4; n > 0; --n) {
        for (int row = 0; row < kRows - 2; ++row) {
            std::copy(page.cells[row + 1], page.cells[row + 1] + kColumns, page.cells[row]);
        }
        std::fill(page.cells[kRows - 2], page.cells[kRows - 2] + kColumns, Cell{' ', platform::kNormalAttribute});
    }
    for (size_t at = 0; at + 4 <= editLength; at += 4) {
        page.cells[edits[at] % kRows][edits[at + 1] % kColumns] = Cell{edits[at + 2], edits[at + 3]};
    }
    page.cursorRow = static_cast<uint8_t>(data[2] % kRows);
    page.cursorColumn = static_cast<uint8_t>(data[3] % kColumns);
    platform::NewFrame(picture, page, false, terminal, bytes);
    model.Read(bytes);
    Check(DifferenceFromPage(model, page, terminal), "the second frame");
    platform::NewFrame(picture, page, false, terminal, bytes);
    if (!bytes.empty()) Check("it sent " + std::to_string(bytes.size()) + " bytes", "the same page again");
    return 0;
}
