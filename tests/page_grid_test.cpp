// SPDX-License-Identifier: GPL-3.0-or-later
// A page of the model as the web shows it: every cell's glyph and colours.
#include <gtest/gtest.h>

#include <string>

#include "platform/video.h"
#include "web/page_grid.h"

namespace {

// A value-initialised page holds zeros in both fields. Blanks in the normal attribute make the
// untouched cells of a row one run, which the span counts below rely on.
platform::VideoPage BlankPage() {
    platform::VideoPage page{};
    for (auto& row : page.cells) {
        for (platform::Cell& cell : row) cell = {' ', platform::kNormalAttribute};
    }
    return page;
}

// The text between the tags, the references HtmlText writes undone.
std::string Text(const std::string& html) {
    const std::pair<std::string, char> references[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string text;
    bool inTag = false;
    for (size_t i = 0; i < html.size(); ++i) {
        // The opening bracket sets the flag before the copying and the closing one clears it
        // after, so neither reaches the text. The test looks at the HTML and not at the result, so
        // an undone &lt; does not open a tag.
        if (html[i] == '<') inTag = true;
        if (!inTag) {
            bool undone = false;
            for (const auto& [reference, character] : references) {
                if (html.compare(i, reference.size(), reference) == 0) {
                    text += character;
                    // One less than the length, because the loop's own step takes the last
                    // character.
                    i += reference.size() - 1;
                    undone = true;
                    break;
                }
            }
            if (!undone) text += html[i];
        }
        if (html[i] == '>') inTag = false;
    }
    return text;
}

TEST(PageGrid, AttributesNameTheirColours) {
    EXPECT_EQ(web::AttributeClasses(0x07), "f7 b0");
    EXPECT_EQ(web::AttributeClasses(0x1E), "f14 b1");
    EXPECT_EQ(web::AttributeClasses(0x06), "f6 b0");
    // The low four bits are the foreground, the next three the background and the top bit adds k:
    // 0xCF gives 15, 4 and k.
    EXPECT_EQ(web::AttributeClasses(0xCF), "f15 b4 k");
}

TEST(PageGrid, EveryCellIsItsGlyphInARunOfItsAttribute) {
    platform::VideoPage page = BlankPage();
    const char* text = "<b>&";
    for (int i = 0; i < 4; ++i) page.cells[0][i].character = static_cast<uint8_t>(text[i]);
    page.cells[1][0] = {0x01, platform::kNormalAttribute};  // a smiling face
    page.cells[1][1] = {0xB0, platform::kNormalAttribute};  // a light shade
    page.cells[1][2] = {0x00, platform::kNormalAttribute};  // a blank
    page.cells[24][72] = {'D', 0x1E};
    // 0x9E differs from 0x1E in the top bit alone, and that must be enough for a span of its own.
    page.cells[24][79] = {'X', 0x9E};

    const std::string html = web::PageGridHtml(page, "telemetry page");
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"f7 b0\">&lt;b&gt;&amp;"), std::string::npos);
    // Row 25: 72 normal cells, one yellow on blue, 6 normal, a blinking one.
    EXPECT_NE(html.find("<span class=\"f14 b1\">D</span><span class=\"f7 b0\">      </span>"
                        "<span class=\"f14 b1 k\">X</span>\n</pre>"),
              std::string::npos);

    const std::string shown = Text(html);
    std::vector<std::string> rows;
    size_t start = 0;
    // A row counts once its line break is found, so text after the last break is not taken for a
    // row.
    for (size_t end; (end = shown.find('\n', start)) != std::string::npos; start = end + 1) {
        rows.push_back(shown.substr(start, end - start));
    }
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], "<b>&" + std::string(76, ' '));
    EXPECT_EQ(rows[1].substr(0, 7), "\u263A\u2591 ");  // ☺ and ░ in UTF-8, 0x00 a blank
    // Sizes are in bytes: two glyphs of three bytes each and 78 blanks make 84.
    EXPECT_EQ(rows[1].size(), 3u + 3u + 78u);
    for (size_t r = 2; r < 24; ++r) EXPECT_EQ(rows[r], std::string(80, ' '));
}

TEST(PageGrid, EveryByteOfTheCodePageIsOneGlyphAndNoneIsMarkup) {
    platform::VideoPage page = BlankPage();
    // The bytes fill three rows and 16 cells of the fourth. With the value as attribute too, no
    // two neighbours share a run.
    for (int i = 0; i < 256; ++i)
        page.cells[i / 80][i % 80] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    const std::string html = web::PageGridHtml(page, "\"><script>");
    // The label is text from the caller placed inside an attribute, so its quote and brackets must
    // be escaped as well.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("aria-label=\"&quot;&gt;&lt;script&gt;\""), std::string::npos);
    // 256 cells of 256 attributes: one span each, then the blank rest.
    size_t spans = 0;
    for (size_t at = html.find("<span"); at != std::string::npos; at = html.find("<span", at + 1)) ++spans;
    // After the 256 come one run for the rest of row 4 and one for each of rows 5 to 25, since a
    // run ends with its row.
    EXPECT_EQ(spans, 256u + 1u + 21u);
    const std::string shown = Text(html);
    size_t glyphs = 0;
    for (const char c : shown) {
        // Every UTF-8 lead byte or ASCII character is one glyph.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && c != '\n') ++glyphs;
    }
    // Byte 0x0A is among the cells: written as a raw line break it would be skipped above and the
    // count would be 1999, not 2000.
    EXPECT_EQ(glyphs, 25u * 80u);
}

}  // namespace
