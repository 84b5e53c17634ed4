// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/export_json.h"

#include <cctype>
#include <cstring>

namespace export_json {

namespace {

class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    bool Document(Value& value, std::string& error) {
        const bool ok = ReadValue(value) && (SkipBlanks(), at_ == text_.size());
        if (!ok)
            error = (reason_.empty() ? std::string("trailing characters") : reason_) + " at offset " +
                    std::to_string(at_);
        return ok;
    }

private:
    bool Fail(const char* reason) {
        if (reason_.empty()) reason_ = reason;
        return false;
    }
    void SkipBlanks() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr) ++at_;
    }
    bool Literal(const char* word) {
        const size_t length = std::strlen(word);
        if (text_.compare(at_, length, word) != 0) return Fail("unknown literal");
        at_ += length;
        return true;
    }
    bool ReadValue(Value& value) {
        SkipBlanks();
        if (at_ >= text_.size()) return Fail("value missing");
        const char c = text_[at_];
        if (c == '{') return ReadObject(value);
        if (c == '[') return ReadArray(value);
        if (c == '"') {
            value.type = Value::Type::String;
            return ReadString(value.text);
        }
        if (c == 't' || c == 'f') {
            value.type = Value::Type::Boolean;
            value.boolean = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') return Literal("null");
        return ReadNumber(value);
    }
    bool Digits() {
        const size_t start = at_;
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
        return at_ > start;
    }
    bool ReadNumber(Value& value) {
        const size_t start = at_;
        if (text_[at_] == '-') ++at_;
        if (at_ < text_.size() && text_[at_] == '0') {
            ++at_;
        } else if (!Digits()) {
            return Fail("not a number");
        }
        if (at_ < text_.size() && text_[at_] == '.' && (++at_, !Digits()))
            return Fail("no digits after the point");
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!Digits()) return Fail("no exponent digits");
        }
        value.type = Value::Type::Number;
        value.text = text_.substr(start, at_ - start);
        return true;
    }
    bool ReadString(std::string& out) {
        ++at_;
        while (at_ < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return true;
            if (c < 0x20) return Fail("control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size()) break;
            const char e = text_[at_++];
            const char* simple = std::strchr("\"\\/bfnrt", e);
            if (simple != nullptr && e != '\0') {
                static const char kMeaning[] = "\"\\/\b\f\n\r\t";
                out += kMeaning[simple - "\"\\/bfnrt"];
            } else if (e == 'u' && at_ + 4 <= text_.size()) {
                const unsigned code = static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16));
                at_ += 4;
                // Only the escapes of control characters are expected here.
                if (code >= 0x80) return Fail("escape beyond ASCII");
                out += static_cast<char>(code);
            } else {
                return Fail("bad escape");
            }
        }
        return Fail("unterminated string");
    }
    bool ReadArray(Value& value) {
        value.type = Value::Type::Array;
        ++at_;
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
        for (;;) {
            value.items.emplace_back();
            if (!ReadValue(value.items.back())) return false;
            SkipBlanks();
            if (at_ >= text_.size()) return Fail("unterminated array");
            const char c = text_[at_++];
            if (c == ']') return true;
            if (c != ',') return Fail("expected , or ]");
        }
    }
    bool ReadObject(Value& value) {
        value.type = Value::Type::Object;
        ++at_;
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
        for (;;) {
            SkipBlanks();
            if (at_ >= text_.size() || text_[at_] != '"') return Fail("expected a key");
            std::string key;
            if (!ReadString(key)) return false;
            for (const std::string& seen : value.keys) {
                if (seen == key) return Fail("repeated key");
            }
            SkipBlanks();
            if (at_ >= text_.size() || text_[at_++] != ':') return Fail("expected :");
            value.keys.push_back(key);
            value.values.emplace_back();
            if (!ReadValue(value.values.back())) return false;
            SkipBlanks();
            if (at_ >= text_.size()) return Fail("unterminated object");
            const char c = text_[at_++];
            if (c == '}') return true;
            if (c != ',') return Fail("expected , or }");
        }
    }

    const std::string& text_;
    size_t at_ = 0;
    std::string reason_;
};

}  // namespace

const Value* Value::Find(const std::string& key) const {
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return &values[i];
    }
    return nullptr;
}

bool Parse(const std::string& text, Value& value, std::string& error) {
    value = Value{};
    return Reader(text).Document(value, error);
}

}  // namespace export_json
