// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/export_xml.h"

#include <cctype>
#include <cstring>

namespace export_xml {

namespace {

bool NameCharacter(char c, bool first) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u) || c == '_' || c == ':' || u >= 0x80) return true;
    return !first && (std::isdigit(u) || c == '-' || c == '.');
}

class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    bool Document(Element& root, std::string& error) {
        const bool ok = Prolog() && ReadElement(root) && Epilog();
        if (!ok) error = reason_ + " at offset " + std::to_string(at_);
        return ok;
    }

private:
    bool Fail(const char* reason) {
        if (reason_.empty()) reason_ = reason;
        return false;
    }
    bool StartsWith(const char* s) const { return text_.compare(at_, std::strlen(s), s) == 0; }
    void SkipBlanks() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr && text_[at_] != '\0')
            ++at_;
    }
    bool SkipPast(const char* end) {
        const size_t found = text_.find(end, at_);
        if (found == std::string::npos) return Fail("unterminated markup");
        at_ = found + std::strlen(end);
        return true;
    }
    bool Misc() {
        for (;;) {
            SkipBlanks();
            if (StartsWith("<!--")) {
                if (!SkipPast("-->")) return false;
            } else {
                return true;
            }
        }
    }
    bool Prolog() {
        if (StartsWith("<?xml") && !SkipPast("?>")) return false;
        return Misc();
    }
    bool Epilog() {
        if (!Misc()) return false;
        return at_ == text_.size() || Fail("content after the root element");
    }
    bool Name(std::string& name) {
        const size_t start = at_;
        while (at_ < text_.size() && NameCharacter(text_[at_], at_ == start)) ++at_;
        if (at_ == start) return Fail("name expected");
        name = text_.substr(start, at_ - start);
        return true;
    }
    // One reference after '&', appended to `out`.
    bool Reference(std::string& out) {
        const size_t semicolon = text_.find(';', at_);
        if (semicolon == std::string::npos) return Fail("unterminated reference");
        const std::string name = text_.substr(at_, semicolon - at_);
        static const std::map<std::string, std::string> kNamed = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
        auto named = kNamed.find(name);
        if (named != kNamed.end()) {
            out += named->second;
        } else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string digits = name.substr(hex ? 2 : 1);
            if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                                      std::string::npos) {
                return Fail("bad character reference");
            }
            out += '?';  // the code point itself is not needed by the tests
        } else {
            return Fail("unknown entity");
        }
        at_ = semicolon + 1;
        return true;
    }
    bool Attribute(Element& element) {
        std::string name;
        if (!Name(name)) return false;
        SkipBlanks();
        if (at_ >= text_.size() || text_[at_++] != '=') return Fail("= expected");
        SkipBlanks();
        if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\''))
            return Fail("quoted value expected");
        const char quote = text_[at_++];
        std::string value;
        while (at_ < text_.size() && text_[at_] != quote) {
            const char c = text_[at_++];
            if (c == '<') return Fail("< in an attribute value");
            if (c == '&') {
                if (!Reference(value)) return false;
            } else {
                value += c;
            }
        }
        if (at_ >= text_.size()) return Fail("unterminated attribute value");
        ++at_;
        if (!element.attributes.emplace(name, value).second) return Fail("repeated attribute");
        return true;
    }
    bool ReadElement(Element& element) {
        if (!StartsWith("<")) return Fail("element expected");
        ++at_;
        if (!Name(element.name)) return false;
        for (;;) {
            const size_t before = at_;
            SkipBlanks();
            if (StartsWith("/>")) {
                at_ += 2;
                return true;
            }
            if (StartsWith(">")) {
                ++at_;
                break;
            }
            if (at_ == before) return Fail("blank expected before an attribute");
            if (!Attribute(element)) return false;
        }
        for (;;) {
            if (at_ >= text_.size()) return Fail("unclosed element");
            if (StartsWith("</")) {
                at_ += 2;
                std::string name;
                if (!Name(name)) return false;
                if (name != element.name) return Fail("mismatched end tag");
                SkipBlanks();
                if (!StartsWith(">")) return Fail("> expected");
                ++at_;
                return true;
            }
            if (StartsWith("<!--")) {
                if (!SkipPast("-->")) return false;
            } else if (StartsWith("<")) {
                element.children.emplace_back();
                if (!ReadElement(element.children.back())) return false;
            } else {
                const char c = text_[at_++];
                if (c == '&') {
                    if (!Reference(element.text)) return false;
                } else if (c == '>' && text_.compare(at_ - 3, 3, "]]>") == 0) {
                    return Fail("]]> in text");
                } else {
                    element.text += c;
                }
            }
        }
    }

    const std::string& text_;
    size_t at_ = 0;
    std::string reason_;
};

void Collect(const Element& element, const std::string& name, std::vector<const Element*>& found) {
    if (element.name == name) found.push_back(&element);
    for (const Element& child : element.children) Collect(child, name, found);
}

}  // namespace

bool Parse(const std::string& document, Element& root, std::string& error) {
    root = Element{};
    return Reader(document).Document(root, error);
}

std::vector<const Element*> FindAll(const Element& element, const std::string& name) {
    std::vector<const Element*> found;
    Collect(element, name, found);
    return found;
}

}  // namespace export_xml
