// SPDX-License-Identifier: GPL-3.0-or-later
// A strict reader of one JSON text, so the export's tests read JSON Lines
// as any consumer would, and a line that is not JSON fails them.
#pragma once

#include <string>
#include <vector>

namespace export_json {

struct Value {
    enum class Type { Null, Boolean, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    std::string text;  // a string's characters, or a number as it was written
    std::vector<Value> items;
    // An object's members, keys[i] naming values[i]. A vector of pairs
    // would need Value complete where it is still being declared.
    std::vector<std::string> keys;
    std::vector<Value> values;

    // The member named `key`, or nullptr.
    const Value* Find(const std::string& key) const;
};

// False, with the reason and its offset in `error`, when `text` is not one
// well-formed JSON value.
bool Parse(const std::string& text, Value& value, std::string& error);

}  // namespace export_json
