// SPDX-License-Identifier: GPL-3.0-or-later
// The page model of the colour text adapter and the BIOS video functions
// that the program calls.
//
// Owns `Video`. Rows 0..24 and columns 0..79, as the BIOS counts. A page,
// row or column outside the adapter is ignored instead of stored: the real
// BIOS would have written into other video memory, and here there is none.
#include "platform/video.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

constexpr uint8_t kBlank = ' ';

// Blank pages, cursors home, page 0 shown. Filled in place at run time: as
// a constant expression the 16 kB of cells took the compiler a minute and a
// half at -O2.
void BlankVideo(VideoState& state) {
    for (VideoPage& page : state.pages) {
        for (auto& row : page.cells) {
            for (Cell& cell : row) cell = Cell{kBlank, kNormalAttribute};
        }
        page.cursorRow = 0;
        page.cursorColumn = 0;
    }
    state.shownPage = 0;
}

}  // namespace

VideoState Video;

namespace {

// The screen as the program finds it, already before anyone resets it.
[[maybe_unused]] const bool VideoBlanked = (BlankVideo(Video), true);

}  // namespace

namespace {

constexpr int kLastRow = kRows - 1;
constexpr int kLastColumn = kColumns - 1;

bool ValidPage(uint8_t page) { return page < kPageCount; }

// CR, LF, BS and BEL: the characters the teletype acts on instead of showing.
constexpr uint32_t kTeletypeControls = (1u << '\a') | (1u << '\b') | (1u << '\n') | (1u << '\r');

constexpr bool IsTeletypeControl(uint8_t character) {
    return character <= '\r' && ((kTeletypeControls >> character) & 1u) != 0;
}

static_assert(sizeof(Cell) == 2, "a cell is its character byte then its attribute byte, as in video memory");

#if defined(__SSE2__)
// Sixteen characters a step where the processor has SSE2 (every x86-64
// does): a bit for each of them that is a teletype control. Text seldom
// holds a byte below 14 at all, so that is asked first, in one step.
int TeletypeControls(__m128i characters) {
    const __m128i low = _mm_cmpeq_epi8(_mm_subs_epu8(characters, _mm_set1_epi8('\r')), _mm_setzero_si128());
    if (_mm_movemask_epi8(low) == 0) return 0;
    const __m128i controls = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(characters, _mm_set1_epi8('\a')), _mm_cmpeq_epi8(characters, _mm_set1_epi8('\b'))),
        _mm_or_si128(_mm_cmpeq_epi8(characters, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(characters, _mm_set1_epi8('\r'))));
    return _mm_movemask_epi8(controls);
}

// Eight characters and the attribute as the eight cells they make.
void StoreEightCells(Cell* cells, __m128i characters, __m128i attribute) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), _mm_unpacklo_epi8(characters, attribute));
}

// A text of 16 to 32 characters, none below 14, that ends before its row
// does: every field of the telemetry page is one. Looked at in two
// overlapping loads and stored in four overlapping stores, with no loop;
// false, with nothing stored, for any other text.
bool StoreShortRun(Cell* cells, const char* text, size_t length, size_t room, uint8_t attribute) {
    if (length < 16 || length > 32 || length >= room) return false;
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + length - 16));
    const __m128i low = _mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(head, _mm_set1_epi8('\r')), _mm_setzero_si128()),
                                     _mm_cmpeq_epi8(_mm_subs_epu8(tail, _mm_set1_epi8('\r')), _mm_setzero_si128()));
    if (_mm_movemask_epi8(low) != 0) return false;
    const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
    auto* const first = reinterpret_cast<__m128i*>(cells);
    auto* const last = reinterpret_cast<__m128i*>(cells + length - 16);
    _mm_storeu_si128(first, _mm_unpacklo_epi8(head, attributes));
    _mm_storeu_si128(first + 1, _mm_unpackhi_epi8(head, attributes));
    _mm_storeu_si128(last, _mm_unpacklo_epi8(tail, attributes));
    _mm_storeu_si128(last + 1, _mm_unpackhi_epi8(tail, attributes));
    return true;
}
#endif

// How many of the first `limit` characters come before a teletype control.
size_t ShownRunLength(const char* text, size_t limit) {
#if defined(__SSE2__)
    // Sixteen at a time, then the last sixteen (or eight), overlapping what
    // was looked at already, which holds no control.
    if (limit >= 16) {
        size_t n = 0;
        for (; n + 16 <= limit; n += 16) {
            const int controls = TeletypeControls(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n)));
            if (controls != 0) return n + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(controls)));
        }
        if (n == limit) return limit;
        const size_t at = limit - 16;
        const int controls = TeletypeControls(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)));
        return controls != 0 ? at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(controls))) : limit;
    }
    if (limit >= 8) {
        // An eight-byte load leaves the upper eight bytes zero, which is no control.
        for (const size_t at : {size_t{0}, limit - 8}) {
            const int controls = TeletypeControls(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + at)));
            if (controls != 0) return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(controls)));
        }
        return limit;
    }
#endif
    size_t n = 0;
    while (n < limit && !IsTeletypeControl(static_cast<uint8_t>(text[n]))) ++n;
    return n;
}

// `count` characters into the cells from `cells` on, all with one attribute.
void StoreRun(Cell* cells, const char* text, size_t count, uint8_t attribute) {
#if defined(__SSE2__)
    // Runs of eight and more go eight cells a store; the last store may
    // overlap the one before it and writes the same cells again.
    if (count >= 8) {
        const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
        for (size_t k = 0;; k += 8) {
            const size_t at = std::min(k, count - 8);
            StoreEightCells(cells + at, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + at)), attributes);
            if (at + 8 == count) return;
        }
    }
#endif
    for (size_t k = 0; k < count; ++k) cells[k] = Cell{static_cast<uint8_t>(text[k]), attribute};
}

void Changed() { ++Video.generation; }

// Rows top..bottom and columns left..right, already clipped to the page.
void ScrollCells(VideoPage& target, int lines, uint8_t attribute, int top, int left, int bottom,
                 int right) {
    const int height = bottom - top + 1;
    if (lines <= 0 || lines > height) lines = height;  // BIOS: 0 (or too many) blanks the window
    const size_t width = static_cast<size_t>(right - left + 1);
    // The console window scrolls for every line of every frame received,
    // so this is on the live path. A rectangle as wide as the page is one
    // stretch of memory: one move shifts it all.
    if (width == static_cast<size_t>(kColumns)) {
        const size_t kept = static_cast<size_t>(height - lines);
        if (kept > 0) std::memmove(&target.cells[top][0], &target.cells[top + lines][0], kept * sizeof target.cells[0]);
        std::fill_n(&target.cells[top + static_cast<int>(kept)][0], static_cast<size_t>(lines) * kColumns,
                    Cell{kBlank, attribute});
        Changed();
        return;
    }
    for (int row = top; row <= bottom; ++row) {
        const int source = row + lines;
        if (source <= bottom) {
            std::memcpy(&target.cells[row][left], &target.cells[source][left], width * sizeof(Cell));
        } else {
            std::fill_n(&target.cells[row][left], width, Cell{kBlank, attribute});
        }
    }
    Changed();
}

// Clips a BIOS rectangle to the page; false when nothing of it is left.
bool ClipRectangle(uint8_t top, uint8_t left, uint8_t& bottom, uint8_t& right) {
    bottom = static_cast<uint8_t>(std::min<int>(bottom, kLastRow));
    right = static_cast<uint8_t>(std::min<int>(right, kLastColumn));
    return top <= bottom && left <= right;
}

// The teletype's line feed on a page: the bottom row scrolls the whole page,
// the new row taking the attribute of the cell under the cursor, as the BIOS
// teletype does.
void TeletypeLineFeed(VideoPage& target) {
    if (target.cursorRow < kLastRow) {
        ++target.cursorRow;
        return;
    }
    const uint8_t attribute = target.cells[target.cursorRow][target.cursorColumn].attribute;
    ScrollCells(target, 1, attribute, 0, 0, kLastRow, kLastColumn);
}

}  // namespace

void ResetVideo() {
    // The counters keep running across a reset, so a presenter that compares
    // them with what it saw last never misses the change.
    const uint32_t generation = Video.generation;
    const uint32_t bells = Video.bells;
    BlankVideo(Video);
    Video.generation = generation + 1;
    Video.bells = bells;
}

void BiosWriteString(uint8_t page, uint8_t attribute, const char* text, uint16_t length,
                     uint8_t row, uint8_t column) {
    if (!ValidPage(page) || row > kLastRow || column > kLastColumn) return;
    VideoPage& target = Video.pages[page];
#if defined(__SSE2__)
    if (text != nullptr &&
        StoreShortRun(&target.cells[row][column], text, length, static_cast<size_t>(kColumns - column), attribute)) {
        target.cursorRow = row;
        target.cursorColumn = static_cast<uint8_t>(column + length);
        Changed();
        return;
    }
#endif
    int r = row;
    int c = column;
    // Set once the last cell of the page is written: further characters
    // have nowhere to go, since this function never scrolls.
    bool pastEnd = false;
    size_t i = 0;
    const size_t end = text == nullptr ? 0 : length;
    while (i < end) {
        const auto character = static_cast<uint8_t>(text[i]);
        if (!IsTeletypeControl(character)) {
            if (pastEnd) {
                ++i;
                continue;
            }
            // Shown characters go a run at a time, at most to the row's end:
            // every field of the telemetry page is such a run.
            const size_t n = ShownRunLength(text + i, std::min(static_cast<size_t>(kColumns - c), end - i));
            StoreRun(&target.cells[r][c], text + i, n, attribute);
            i += n;
            c += static_cast<int>(n);
            if (c == kColumns) {
                if (r < kLastRow) {
                    c = 0;
                    ++r;
                } else {
                    c = kLastColumn;
                    pastEnd = true;
                }
            }
            continue;
        }
        switch (character) {
        case '\r':
            c = 0;
            pastEnd = false;
            break;
        case '\n':
            if (r < kLastRow) ++r;
            break;
        case '\b':
            if (pastEnd) {
                pastEnd = false;
            } else if (c > 0) {
                --c;
            }
            break;
        default:  // '\a'
            ++Video.bells;
            break;
        }
        ++i;
    }
    target.cursorRow = static_cast<uint8_t>(r);
    target.cursorColumn = static_cast<uint8_t>(c);
    Changed();
}

void BiosTeletype(uint8_t page, char character) {
    if (!ValidPage(page)) return;
    VideoPage& target = Video.pages[page];
    switch (static_cast<uint8_t>(character)) {
    case '\r':
        target.cursorColumn = 0;
        break;
    case '\n':
        TeletypeLineFeed(target);
        break;
    case '\b':
        if (target.cursorColumn > 0) --target.cursorColumn;
        break;
    case '\a':
        ++Video.bells;
        break;
    default:
        target.cells[target.cursorRow][target.cursorColumn].character =
            static_cast<uint8_t>(character);
        if (target.cursorColumn < kLastColumn) {
            ++target.cursorColumn;
        } else {
            target.cursorColumn = 0;
            TeletypeLineFeed(target);
        }
        break;
    }
    Changed();
}

void BiosSetCursor(uint8_t page, uint8_t row, uint8_t column) {
    if (!ValidPage(page) || row > kLastRow || column > kLastColumn) return;
    Video.pages[page].cursorRow = row;
    Video.pages[page].cursorColumn = column;
    Changed();
}

void BiosSelectPage(uint8_t page) {
    if (!ValidPage(page)) return;
    Video.shownPage = page;
    Changed();
}

uint8_t BiosActivePage() { return Video.shownPage; }

void BiosScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                  uint8_t right) {
    if (!ClipRectangle(top, left, bottom, right)) return;
    ScrollCells(Video.pages[Video.shownPage], lines, attribute, top, left, bottom, right);
}

void ScrollRectangleUp(uint8_t page, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                       uint8_t right) {
    if (!ValidPage(page) || !ClipRectangle(top, left, bottom, right)) return;
    ScrollCells(Video.pages[page], 1, attribute, top, left, bottom, right);
}

void BlankRectangle(uint8_t page, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                    uint8_t right) {
    if (!ValidPage(page) || !ClipRectangle(top, left, bottom, right)) return;
    ScrollCells(Video.pages[page], 0, attribute, top, left, bottom, right);
}

void PutCell(uint8_t page, uint8_t row, uint8_t column, uint8_t character, uint8_t attribute) {
    if (!ValidPage(page) || row > kLastRow || column > kLastColumn) return;
    Video.pages[page].cells[row][column] = Cell{character, attribute};
    Changed();
}

void PutRun(uint8_t page, uint8_t row, uint8_t column, const char* text, size_t count, uint8_t attribute) {
    if (!ValidPage(page) || row > kLastRow || column > kLastColumn || text == nullptr) return;
    StoreRun(&Video.pages[page].cells[row][column], text, std::min(count, static_cast<size_t>(kColumns - column)),
             attribute);
    Changed();
}

}  // namespace platform
