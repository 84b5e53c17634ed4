// SPDX-License-Identifier: GPL-3.0-or-later
// The code page 437 glyphs and the plain-text form of a page.
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/program_state.h"

namespace {

class CodePageTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }

    static void Put(int row, int column, const char* text) {
        for (size_t i = 0; text[i] != '\0'; ++i) {
            platform::Video.pages[1].cells[row][static_cast<size_t>(column) + i].character =
                static_cast<uint8_t>(text[i]);
        }
    }

    static std::string PageText(int page) {
        static char text[platform::kPageTextSize];
        platform::FormatPageText(platform::Video.pages[page], text, sizeof text);
        return text;
    }
};

TEST_F(CodePageTest, GlyphsOfTheCharacterRom) {
    struct Case {
        uint8_t character;
        char16_t glyph;
    };
    const Case cases[] = {
        {0x00, u' '},    {0x01, u'\u263A'}, {0x07, u'\u2022'}, {0x0A, u'\u25D9'},
        {0x0D, u'\u266A'}, {0x1F, u'\u25BC'}, {0x20, u' '},    {'A', u'A'},
        {0x7E, u'~'},    {0x7F, u'\u2302'}, {0x80, u'\u00C7'}, {0x9E, u'\u20A7'},
        {0xB0, u'\u2591'}, {0xC4, u'\u2500'}, {0xDB, u'\u2588'}, {0xE1, u'\u00DF'},
        {0xE3, u'\u03C0'}, {0xF8, u'\u00B0'}, {0xFE, u'\u25A0'}, {0xFF, u'\u00A0'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::Cp437Glyph(c.character), c.glyph) << "byte " << int(c.character);
    }
}

TEST_F(CodePageTest, TypedGlyphsReadBackAsTheirByte) {
    // Every byte but 0x00 has a glyph of its own, so the table reads back
    // exactly; 0x00 shares the blank and must never be what a space types.
    for (int character = 1; character < 256; ++character) {
        EXPECT_EQ(platform::Cp437Byte(platform::Cp437Glyph(static_cast<uint8_t>(character))),
                  character);
    }
    EXPECT_EQ(platform::Cp437Byte(U' '), 0x20);
    EXPECT_EQ(platform::Cp437Byte(U'\u20AC'), -1);  // the euro sign came after the PC
}

TEST_F(CodePageTest, Utf8OfEachLength) {
    struct Case {
        char16_t glyph;
        const char* bytes;
    };
    const Case cases[] = {{u'A', "A"}, {u'\u00E9', "\xC3\xA9"}, {u'\u263A', "\xE2\x98\xBA"}};
    for (const Case& c : cases) {
        char out[3];
        size_t length = platform::EncodeUtf8(c.glyph, out);
        EXPECT_EQ(std::string(out, length), c.bytes);
    }
}

TEST_F(CodePageTest, PageTextTrimsTrailingBlanksAndEmptyBottomRows) {
    EXPECT_EQ(PageText(1), "");
    Put(1, 2, "ab  ");
    Put(3, 0, "x");
    platform::Video.pages[1].cells[3][5].character = 0x00;  // a blank too
    platform::Video.pages[1].cells[3][79].character = 0x00;
    EXPECT_EQ(PageText(1), "\n  ab\n\nx\n");
}

TEST_F(CodePageTest, PageTextShowsGlyphsAsUtf8AndKeepsInnerBlanks) {
    Put(0, 0, "OK");
    platform::Video.pages[1].cells[0][2].character = 0x00;
    platform::Video.pages[1].cells[0][3].character = 0x01;
    platform::Video.pages[1].cells[24][79].character = 0xDB;
    std::string text = PageText(1);
    EXPECT_EQ(text.substr(0, 7), "OK \xE2\x98\xBA\n");
    EXPECT_EQ(text.size(), 7u + 23u + 79u + 3u + 1u);
    EXPECT_EQ(text.substr(text.size() - 4), "\xE2\x96\x88\n");
}

TEST_F(CodePageTest, FullPageOfWideGlyphsFitsAndSmallBufferStopsOnACharacter) {
    for (auto& cellRow : platform::Video.pages[2].cells) {
        for (auto& cell : cellRow) cell.character = 0xB1;  // three bytes each
    }
    static char text[platform::kPageTextSize];
    size_t length = platform::FormatPageText(platform::Video.pages[2], text, sizeof text);
    EXPECT_EQ(length, platform::kPageTextSize - 1);
    EXPECT_EQ(std::strlen(text), length);

    char small[8];
    std::memset(small, '#', sizeof small);
    length = platform::FormatPageText(platform::Video.pages[2], small, sizeof small);
    EXPECT_EQ(length, 6u);  // two whole glyphs; a third would not fit before the zero
    EXPECT_EQ(small[6], '\0');
    EXPECT_EQ(small[7], '#');
}

}  // namespace
