// SPDX-License-Identifier: GPL-3.0-or-later
// The capture description: a readable text of frames that becomes the bytes
// of a raw capture file, exactly as a TNC would have sent them in KISS.
//
// Shared by the capture maker and the tests, so a test's fixture and a
// recorded demonstration come from the same reader. The format is described
// at the top of tools/capture_maker.cpp and in tools/README.md.
//
// Line numbers in error texts count from 1. Everything here is the tool's:
// the program itself never reads descriptions.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decode/hex_digits.h"
#include "link/frame_assembly.h"

namespace capture {

namespace detail {

// The KISS bytes are the de-framer's own, so the maker writes what it reads.
using serial::kFend;
using serial::kFesc;
using serial::kTfend;
using serial::kTfesc;

// AX.25 sets the two reserved bits of every SSID byte.
constexpr uint8_t kSsidReserved = 0x60;

constexpr int kDefaultPid = -1;  // F0 for I and UI, none for the others
constexpr int kNoPid = -2;
constexpr int kNoControl = -1;

struct Token {
    std::string text;
    bool quoted;         // a "..." text, escapes still in place
    std::string suffix;  // what follows a closing quote: a repeat such as *3
};

struct Address {
    char call[6];
    int ssid;
};

// One KISS frame being described; written out when the next statement that
// is not one of its attributes arrives.
struct Frame {
    bool open = false;
    bool verbatim = false;  // content exactly as given, no address field
    std::vector<Address> addresses;  // destination, source, digipeaters
    int control = 0x03;              // UI, or kNoControl
    bool controlTakesPid = true;     // I and UI carry a PID byte
    int pid = kDefaultPid;
    uint8_t command = 0x00;
    bool lastMark = true;
    bool opening = true;
    bool closing = true;
    // Content after the header, each byte with whether it is escaped.
    std::vector<std::pair<uint8_t, bool>> body;
};

class Reader {
public:
    Reader(std::vector<uint8_t>& out, std::vector<std::vector<uint8_t>>* frames, std::string& error)
        : out_(out), frames_(frames), error_(error) {}

    bool Run(std::string_view text) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            ++line_;
            if (!Line(text.substr(start, end - start))) return false;
            start = end + 1;
        }
        Flush();
        return true;
    }

private:
    bool Fail(const std::string& message) {
        error_ = "line " + std::to_string(line_) + ": " + message;
        return false;
    }

    bool Line(std::string_view line) {
        std::vector<Token> tokens;
        size_t i = 0;
        while (i < line.size()) {
            char c = line[i];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == '#') {
                break;
            } else if (c == ';') {
                if (!Statement(tokens)) return false;
                tokens.clear();
                ++i;
            } else if (c == '"') {
                size_t j = i + 1;
                while (j < line.size() && line[j] != '"') j += line[j] == '\\' ? 2u : 1u;
                if (j >= line.size()) return Fail("text without its closing quote");
                Token token{std::string(line.substr(i + 1, j - i - 1)), true, ""};
                i = j + 1;
                while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ';'
                       && line[i] != '\r') {
                    token.suffix += line[i++];
                }
                tokens.push_back(token);
            } else {
                size_t j = i;
                while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != ';'
                       && line[j] != '"' && line[j] != '\r') {
                    ++j;
                }
                tokens.push_back(Token{std::string(line.substr(i, j - i)), false, ""});
                i = j;
            }
        }
        return Statement(tokens);
    }

    bool Statement(const std::vector<Token>& tokens) {
        if (tokens.empty()) return true;
        if (tokens[0].quoted) return Fail("a statement begins with a keyword");
        const std::string& word = tokens[0].text;
        std::vector<Token> rest(tokens.begin() + 1, tokens.end());
        if (word == "frame") return StartFrame(rest);
        if (word == "verbatim") {
            OpenFrame(true);
            return Bytes(rest, true);
        }
        if (word == "raw") {
            Flush();
            std::vector<uint8_t> bytes;
            if (!ByteList(rest, bytes)) return false;
            out_.insert(out_.end(), bytes.begin(), bytes.end());
            return true;
        }
        if (!frame_.open) return Fail("'" + word + "' outside a frame");
        if (word == "info") return Bytes(rest, true);
        if (word == "rawinfo") return Bytes(rest, false);
        if (word == "command") return CommandByte(rest);
        if (word == "noopen" || word == "noclose" || word == "nolast") {
            if (!rest.empty()) return Fail("'" + word + "' takes nothing");
            if (word == "noopen") frame_.opening = false;
            if (word == "noclose") frame_.closing = false;
            if (word == "nolast") {
                if (frame_.verbatim) return Fail("a verbatim frame has no address field");
                frame_.lastMark = false;
            }
            return true;
        }
        if (frame_.verbatim) return Fail("a verbatim frame has no '" + word + "'");
        if (word == "control") return Control(rest);
        if (word == "pid") return Pid(rest);
        return Fail("unknown keyword '" + word + "'");
    }

    void OpenFrame(bool verbatim) {
        Flush();
        frame_ = Frame{};
        frame_.open = true;
        frame_.verbatim = verbatim;
    }

    bool StartFrame(const std::vector<Token>& rest) {
        OpenFrame(false);
        if (rest.size() != 1 || rest[0].quoted) {
            return Fail("frame takes SOURCE>DESTINATION[,DIGIPEATER...]");
        }
        const std::string& path = rest[0].text;
        size_t arrow = path.find('>');
        if (arrow == std::string::npos) return Fail("frame takes SOURCE>DESTINATION");
        Address source;
        if (!Callsign(path.substr(0, arrow), source)) return false;
        std::vector<Address> rightSide;
        size_t start = arrow + 1;
        while (true) {
            size_t comma = path.find(',', start);
            Address address;
            if (!Callsign(path.substr(start, comma - start), address)) return false;
            rightSide.push_back(address);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        frame_.addresses.push_back(rightSide[0]);
        frame_.addresses.push_back(source);
        frame_.addresses.insert(frame_.addresses.end(), rightSide.begin() + 1, rightSide.end());
        return true;
    }

    // CALL or CALL-SSID: one to six characters, '_' standing for a blank.
    bool Callsign(const std::string& text, Address& address) {
        size_t dash = text.find('-');
        std::string call = text.substr(0, dash);
        address.ssid = 0;
        if (dash != std::string::npos) {
            if (!Number(text.substr(dash + 1), 0, 15, address.ssid)) {
                return Fail("SSID of '" + text + "' is not 0 to 15");
            }
        }
        if (call.empty() || call.size() > 6) {
            return Fail("callsign '" + call + "' is not 1 to 6 characters");
        }
        for (size_t i = 0; i < 6; ++i) {
            char c = i < call.size() ? call[i] : ' ';
            address.call[i] = c == '_' ? ' ' : c;
        }
        return true;
    }

    bool Number(const std::string& text, int low, int high, int& value) {
        if (text.empty() || text.size() > 5) return false;
        value = 0;
        for (char c : text) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            value = value * 10 + (c - '0');
        }
        return value >= low && value <= high;
    }

    // A byte in hexadecimal: "C0" or "0xC0".
    bool HexByte(const std::string& text, uint8_t& value) {
        std::string digits = text;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            digits = digits.substr(2);
        }
        if (digits.empty() || digits.size() > 2) return false;
        int v = 0;
        for (char c : digits) {
            int d = decode::HexDigitValue(c);
            if (d < 0) return false;
            v = v * 16 + d;
        }
        value = static_cast<uint8_t>(v);
        return true;
    }

    bool Text(const std::string& text, std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\\') {
                bytes.push_back(static_cast<uint8_t>(text[i]));
                continue;
            }
            if (++i >= text.size()) return Fail("text ends in a lone backslash");
            switch (text[i]) {
            case 'r': bytes.push_back('\r'); break;
            case 'n': bytes.push_back('\n'); break;
            case 't': bytes.push_back('\t'); break;
            case '0': bytes.push_back(0); break;
            case '\\': bytes.push_back('\\'); break;
            case '"': bytes.push_back('"'); break;
            case 'x': {
                int high = i + 1 < text.size() ? decode::HexDigitValue(text[i + 1]) : -1;
                int low = i + 2 < text.size() ? decode::HexDigitValue(text[i + 2]) : -1;
                if (high < 0 || low < 0) return Fail("\\x takes two hexadecimal digits");
                bytes.push_back(static_cast<uint8_t>(high * 16 + low));
                i += 2;
                break;
            }
            default: return Fail(std::string("unknown escape \\") + text[i]);
            }
        }
        return true;
    }

    // Items: hexadecimal bytes ("C0", "0xC0") and texts in quotes, either
    // followed by *COUNT to repeat it.
    bool ByteList(const std::vector<Token>& items, std::vector<uint8_t>& bytes) {
        for (const Token& item : items) {
            std::string body = item.text;
            std::string suffix = item.suffix;
            if (!item.quoted) {
                size_t star = body.find('*');
                if (star != std::string::npos) {
                    suffix = body.substr(star);
                    body = body.substr(0, star);
                }
            }
            int repeat = 1;
            if (!suffix.empty() && (suffix[0] != '*' || !Number(suffix.substr(1), 1, 65535, repeat))) {
                return Fail("repeat '" + suffix + "' is not *1 to *65535");
            }
            std::vector<uint8_t> one;
            if (item.quoted) {
                if (!Text(body, one)) return false;
            } else {
                uint8_t value;
                if (!HexByte(body, value)) return Fail("'" + item.text + "' is not a hexadecimal byte");
                one.push_back(value);
            }
            for (int r = 0; r < repeat; ++r) bytes.insert(bytes.end(), one.begin(), one.end());
        }
        return true;
    }

    bool Bytes(const std::vector<Token>& items, bool escaped) {
        std::vector<uint8_t> bytes;
        if (!ByteList(items, bytes)) return false;
        for (uint8_t b : bytes) frame_.body.emplace_back(b, escaped);
        return true;
    }

    bool CommandByte(const std::vector<Token>& rest) {
        if (rest.size() != 1 || rest[0].quoted || !HexByte(rest[0].text, frame_.command)) {
            return Fail("command takes one hexadecimal byte");
        }
        return true;
    }

    bool Pid(const std::vector<Token>& rest) {
        uint8_t value;
        if (rest.size() == 1 && !rest[0].quoted && rest[0].text == "none") {
            frame_.pid = kNoPid;
            return true;
        }
        if (rest.size() != 1 || rest[0].quoted || !HexByte(rest[0].text, value)) {
            return Fail("pid takes one hexadecimal byte or none");
        }
        frame_.pid = value;
        return true;
    }

    // control TYPE [nr=N] [ns=N] [pf=N], control NN (a raw byte), control none.
    bool Control(const std::vector<Token>& rest) {
        if (rest.empty() || rest[0].quoted) return Fail("control takes a frame type");
        const std::string& type = rest[0].text;
        int nr = 0, ns = 0, pf = 0;
        bool hasNr = false, hasNs = false;
        for (size_t i = 1; i < rest.size(); ++i) {
            const std::string& field = rest[i].text;
            int* target = nullptr;
            int high = 7;
            if (field.rfind("nr=", 0) == 0) {
                target = &nr;
                hasNr = true;
            } else if (field.rfind("ns=", 0) == 0) {
                target = &ns;
                hasNs = true;
            } else if (field.rfind("pf=", 0) == 0) {
                target = &pf;
                high = 1;
            }
            if (rest[i].quoted || target == nullptr || !Number(field.substr(3), 0, high, *target)) {
                return Fail("control field '" + field + "' is not nr=0..7, ns=0..7 or pf=0..1");
            }
        }
        struct Kind {
            const char* name;
            int bits;
            bool takesNr;
            bool takesNs;
            bool takesPid;
        };
        static const Kind kinds[] = {
            {"I", 0x00, true, true, true},      {"RR", 0x01, true, false, false},
            {"RNR", 0x05, true, false, false},  {"REJ", 0x09, true, false, false},
            {"UI", 0x03, false, false, true},   {"DM", 0x0F, false, false, false},
            {"SABM", 0x2F, false, false, false}, {"DISC", 0x43, false, false, false},
            {"UA", 0x63, false, false, false},  {"FRMR", 0x87, false, false, false},
        };
        for (const Kind& kind : kinds) {
            if (type != kind.name) continue;
            if ((hasNr && !kind.takesNr) || (hasNs && !kind.takesNs)) {
                return Fail(std::string(kind.name) + " frames have no such counter");
            }
            frame_.control = kind.bits | nr << 5 | pf << 4 | ns << 1;
            frame_.controlTakesPid = kind.takesPid;
            return true;
        }
        if (rest.size() != 1) return Fail("a raw control byte takes no fields");
        if (type == "none") {
            frame_.control = kNoControl;
            frame_.controlTakesPid = false;
            return true;
        }
        uint8_t value;
        if (!HexByte(type, value)) return Fail("unknown frame type '" + type + "'");
        frame_.control = value;
        frame_.controlTakesPid = false;
        return true;
    }

    void Put(uint8_t byte, bool escaped) {
        if (escaped && byte == kFend) {
            out_.push_back(kFesc);
            out_.push_back(kTfend);
        } else if (escaped && byte == kFesc) {
            out_.push_back(kFesc);
            out_.push_back(kTfesc);
        } else {
            out_.push_back(byte);
        }
    }

    // The frame's bytes as the TNC received them off the air, each with
    // whether it goes out escaped.
    std::vector<std::pair<uint8_t, bool>> Content() const {
        std::vector<std::pair<uint8_t, bool>> content;
        for (size_t a = 0; a < frame_.addresses.size(); ++a) {
            const Address& address = frame_.addresses[a];
            for (char c : address.call) content.emplace_back(static_cast<uint8_t>(static_cast<uint8_t>(c) << 1), true);
            bool last = frame_.lastMark && a + 1 == frame_.addresses.size();
            content.emplace_back(static_cast<uint8_t>(kSsidReserved | address.ssid << 1 | (last ? 1 : 0)), true);
        }
        if (!frame_.verbatim && frame_.control != kNoControl) {
            content.emplace_back(static_cast<uint8_t>(frame_.control), true);
            int pid = frame_.pid;
            if (pid == kDefaultPid) pid = frame_.controlTakesPid ? 0xF0 : kNoPid;
            if (pid != kNoPid) content.emplace_back(static_cast<uint8_t>(pid), true);
        }
        content.insert(content.end(), frame_.body.begin(), frame_.body.end());
        return content;
    }

    void Flush() {
        if (!frame_.open) return;
        std::vector<std::pair<uint8_t, bool>> content = Content();
        if (frames_ != nullptr) {
            std::vector<uint8_t> plain;
            for (const auto& [byte, escaped] : content) plain.push_back(byte);
            frames_->push_back(plain);
        }
        if (frame_.opening) out_.push_back(kFend);
        out_.push_back(frame_.command);
        for (const auto& [byte, escaped] : content) Put(byte, escaped);
        if (frame_.closing) out_.push_back(kFend);
        frame_ = Frame{};
    }

    std::vector<uint8_t>& out_;
    std::vector<std::vector<uint8_t>>* frames_;
    std::string& error_;
    Frame frame_;
    int line_ = 0;
};

}  // namespace detail

// Appends the capture bytes of `description` to `out`. On a fault returns
// false with "line N: what" in `error`; `out` then holds a partial capture.
inline bool BuildCapture(std::string_view description, std::vector<uint8_t>& out,
                         std::string& error) {
    return detail::Reader(out, nullptr, error).Run(description);
}

// The content of each described frame, without KISS framing: the AX.25
// frame as a TNC would deliver it (rawinfo bytes included as they stand).
inline bool BuildFrames(std::string_view description, std::vector<std::vector<uint8_t>>& frames,
                        std::string& error) {
    std::vector<uint8_t> capture;
    return detail::Reader(capture, &frames, error).Run(description);
}

}  // namespace capture
