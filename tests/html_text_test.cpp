// SPDX-License-Identifier: GPL-3.0-or-later
// What a frame's text becomes in a page: text, whatever markup it holds.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "web/html_text.h"

namespace {

// Checks two encoders against literal results: one for text placed in HTML, one for values placed
// in a URL query. Ampersands are escaped even in text that already looks escaped, so "&lt;" shows
// as typed, while UTF-8 passes through unchanged.
TEST(HtmlText, MarkupFromTheAirBecomesText) {
    const std::pair<std::string, std::string> cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"</td></tr>", "&lt;/td&gt;&lt;/tr&gt;"},
        {"\" onmouseover=\"x", "&quot; onmouseover=&quot;x"},
        {"' autofocus '", "&#39; autofocus &#39;"},
        {"&lt; stays as typed", "&amp;lt; stays as typed"},
        {"DOVE-1>TLM-1  ☺░", "DOVE-1&gt;TLM-1  ☺░"},
        {"", ""},
    };
    for (const auto& [text, html] : cases) EXPECT_EQ(web::HtmlText(text), html) << text;
}

TEST(HtmlText, QueryValuesKeepOnlyUnreservedBytes) {
    EXPECT_EQ(web::QueryValue("Battery Volts"), "Battery%20Volts");
    // Left bare, & would start another parameter and # would end the query.
    EXPECT_EQ(web::QueryValue("a&b=c#d"), "a%26b%3Dc%23d");
    EXPECT_EQ(web::QueryValue("2026-12-22T13:11"), "2026-12-22T13%3A11");
    // Encoding goes byte by byte, so this one three-byte UTF-8 character gives three escapes.
    EXPECT_EQ(web::QueryValue("\xE2\x98\xBA"), "%E2%98%BA");
}

}  // namespace
