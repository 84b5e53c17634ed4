// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/page_grid.h"

#include "platform/code_page.h"
#include "web/html_text.h"

namespace web {

// Renders a text-mode video page as HTML. PageGridHtml walks each row, gathers neighbouring cells
// of equal attribute into one run of UTF-8 glyphs, and wraps the escaped run in a span whose
// classes come from AttributeClasses. Runs end with their row, so no span crosses a line break.
std::string AttributeClasses(uint8_t attribute) {
    std::string classes =
        "f" + std::to_string(attribute & 0x0F) + " b" + std::to_string((attribute >> 4) & 0x07);
    // Bit 7 is blink, kept out of the background number by the 0x07 mask: 0x9E gives "f14 b1 k".
    if ((attribute & 0x80) != 0) classes += " k";
    return classes;
}

std::string PageGridHtml(const platform::VideoPage& page, const char* label) {
    std::string html = "<pre class=\"grid\" aria-label=\"";
    html += HtmlText(label);
    html += "\">";
    for (int row = 0; row < platform::kRows; ++row) {
        int column = 0;
        while (column < platform::kColumns) {
            // Taken from the current cell, so the inner loop consumes at least that cell and the
            // row always advances.
            const uint8_t attribute = page.cells[row][column].attribute;
            std::string run;
            // The glyphs of the byte, never the byte: 0x3C is a glyph like
            // any other and is escaped like any other text.
            for (; column < platform::kColumns && page.cells[row][column].attribute == attribute; ++column) {
                char utf8[platform::kMaxUtf8Length];
                const size_t length =
                    platform::EncodeUtf8(platform::Cp437Glyph(page.cells[row][column].character), utf8);
                run.append(utf8, length);
            }
            html += "<span class=\"" + AttributeClasses(attribute) + "\">" + HtmlText(run) + "</span>";
        }
        html += "\n";
    }
    html += "</pre>";
    return html;
}

}  // namespace web
