// SPDX-License-Identifier: GPL-3.0-or-later
// The values of a row as numbers and texts, and rows by the engine's bulk load.
#include "archive/database.h"

#include <charconv>
#include <cstdio>

namespace archive {

bool IsNull(const Value& value) { return std::holds_alternative<std::monostate>(value); }

int64_t IntegerOf(const Value& value) {
    if (const auto* integer = std::get_if<int64_t>(&value)) return *integer;
    if (const auto* real = std::get_if<double>(&value)) return static_cast<int64_t>(*real);
    if (const auto* text = std::get_if<std::string>(&value)) return std::strtoll(text->c_str(), nullptr, 10);
    return 0;
}

double RealOf(const Value& value) {
    if (const auto* real = std::get_if<double>(&value)) return *real;
    if (const auto* integer = std::get_if<int64_t>(&value)) return static_cast<double>(*integer);
    if (const auto* text = std::get_if<std::string>(&value)) return std::strtod(text->c_str(), nullptr);
    return 0;
}

std::string TextOf(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* integer = std::get_if<int64_t>(&value)) return std::to_string(*integer);
    if (const auto* real = std::get_if<double>(&value)) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.17g", *real);
        return digits;
    }
    if (const auto* blob = std::get_if<Blob>(&value)) {
        static const char kHex[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(blob->bytes.size() * 2);
        for (const uint8_t byte : blob->bytes) {
            hex += kHex[byte >> 4];
            hex += kHex[byte & 0x0F];
        }
        return hex;
    }
    return std::string();
}

void Database::InsertRows(const std::string& target, const std::vector<Values>& rows) {
    if (rows.empty()) return;
    std::string text;
    for (const Values& row : rows) AppendCopyRow(text, row);
    Copy(target, text);
}

void AppendCopyRow(std::string& rows, const Values& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) rows += '\t';
        const Value& value = values[i];
        if (IsNull(value)) {
            rows += "\\N";
        } else if (std::holds_alternative<Blob>(value)) {
            rows += "\\\\x";
            rows += TextOf(value);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            for (const char c : *text) {
                switch (c) {
                case '\\': rows += "\\\\"; break;
                case '\t': rows += "\\t"; break;
                case '\n': rows += "\\n"; break;
                case '\r': rows += "\\r"; break;
                default: rows += c;
                }
            }
        } else if (const auto* integer = std::get_if<int64_t>(&value)) {
            char digits[24];
            rows.append(digits, std::to_chars(digits, digits + sizeof digits, *integer).ptr);
        } else if (const auto* real = std::get_if<double>(&value)) {
            // The shortest text that reads back as the same number: a load
            // of readings spent a third of the writer's time on 17 digits each.
            char digits[32];
            rows.append(digits, std::to_chars(digits, digits + sizeof digits, *real).ptr);
        }
    }
    rows += '\n';
}

}  // namespace archive
