// SPDX-License-Identifier: GPL-3.0-or-later
// Text put into the web pages. Every text that came from a frame is what
// anyone on the air sent, so it goes through HtmlText wherever it is put,
// in an element or in an attribute's quotes alike.
#pragma once

#include <string>
#include <string_view>

namespace web {

// UTF-8 text with &, <, >, " and ' written as character references, so it
// is text in an element and in a quoted attribute, never markup.
std::string HtmlText(std::string_view utf8);

// A value for a URL's query: every byte but letters, digits and -._~ as %XX.
std::string QueryValue(std::string_view text);

}  // namespace web
