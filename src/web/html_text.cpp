// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/html_text.h"

#include <cctype>
#include <cstdio>

namespace web {

// Escapes text one byte at a time for two places in a page: HtmlText for markup, where bytes of
// multi-byte UTF-8 characters pass through unchanged, and QueryValue for URL queries.
std::string HtmlText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c; break;
        }
    }
    return out;
}

std::string QueryValue(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // isalnum is undefined for negative values, and a signed char would print sign-extended;
        // as unsigned, byte 0xE9 becomes "%E9".
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

}  // namespace web
