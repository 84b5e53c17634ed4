// SPDX-License-Identifier: GPL-3.0-or-later
// JSON objects and arrays as text.
#include "export/json_writer.h"

#include <cmath>
#include <cstdio>

#include "telemetry/decimal_text.h"

namespace exporter {

std::string JsonString(std::string_view utf8) {
    std::string text = "\"";
    for (const char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            text += escape;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

JsonObject& JsonObject::Key(const char* key) {
    // The opening brace waits for the first key, which lets Close tell an empty object and write
    // "{}".
    text_ += first_ ? "{" : ",";
    first_ = false;
    text_ += '"';
    text_ += key;
    text_ += "\":";
    return *this;
}

JsonObject& JsonObject::String(std::string_view utf8) {
    text_ += JsonString(utf8);
    return *this;
}

JsonObject& JsonObject::Number(long long value) {
    text_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Decimal(float value) {
    if (!std::isfinite(value)) return Null();
    text_ += telemetry::ThreeDecimals(value);
    return *this;
}

JsonObject& JsonObject::Bool(bool value) {
    text_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Null() {
    text_ += "null";
    return *this;
}

JsonObject& JsonObject::Raw(const std::string& json) {
    text_ += json;
    return *this;
}

std::string JsonObject::Close() {
    text_ += first_ ? "{}" : "}";
    first_ = true;
    std::string closed = std::move(text_);
    // A moved-from string has no specified content, so it is cleared before the next object.
    text_.clear();
    return closed;
}

JsonArray& JsonArray::Add(const std::string& json) {
    // A size of 1 is the opening bracket alone, so the first value gets no comma.
    if (text_.size() > 1) text_ += ',';
    text_ += json;
    return *this;
}

}  // namespace exporter
