// SPDX-License-Identifier: GPL-3.0-or-later
// The one JSON writer of the programs: an object built as text, member by
// member. Keys are the program's own and need no escapes; strings are UTF-8
// and escaped here.
#pragma once

#include <string>
#include <string_view>

namespace exporter {

// A JSON string of UTF-8 text, quoted, with its quotes, backslashes and
// control characters escaped.
std::string JsonString(std::string_view utf8);

class JsonObject {
public:
    JsonObject& Key(const char* key);
    JsonObject& String(std::string_view utf8);
    JsonObject& Number(long long value);
    // Three decimals, as the telemetry page shows values. JSON has no
    // infinity: a value the equation overflowed is null.
    JsonObject& Decimal(float value);
    JsonObject& Bool(bool value);
    JsonObject& Null();
    // A value that is JSON already (an object or an array of this writer's).
    JsonObject& Raw(const std::string& json);
    // The object's text; the writer starts a new object after it.
    std::string Close();

private:
    std::string text_;
    bool first_ = true;
};

// An array of JSON values already written.
class JsonArray {
public:
    JsonArray& Add(const std::string& json);
    std::string Close() const { return text_ + "]"; }

private:
    std::string text_ = "[";
};

}  // namespace exporter
