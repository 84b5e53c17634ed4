// SPDX-License-Identifier: GPL-3.0-or-later
// The style sheet and the two small scripts of the web view, compiled into
// the program: a URL names one of them by a fixed name, never a file.
#pragma once

#include <string_view>

namespace web {

struct Asset {
    std::string_view path;  // "/assets/view.css"
    std::string_view type;  // its Content-Type
    std::string_view body;
};

// The asset of that exact path, or nullptr.
const Asset* FindAsset(std::string_view path);

}  // namespace web
