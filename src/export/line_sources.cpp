// SPDX-License-Identifier: GPL-3.0-or-later
// SatNOGS database exports and hex dumps, a frame a line.
#include "export/line_sources.h"

#include <ctime>
#include <string>

#include "decode/hex_digits.h"
#include "link/time_index.h"

namespace exporter {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// `digits` decimal digits at `at`, moving past them.
bool Number(std::string_view text, size_t& at, size_t digits, int& value) {
    if (at + digits > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    at += digits;
    return true;
}

bool Expect(std::string_view text, size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

// The frames of a text, one a line; `Read` of the form takes a line apart.
class LineSource : public FrameSource {
public:
    explicit LineSource(std::unique_ptr<InputFile> input) : input_(std::move(input)) {}

    int16_t Next(uint8_t* frame, std::optional<int64_t>& timeMs) override {
        std::string line;
        bool cut = false;
        while (input_->NextLine(line, cut)) {
            const std::string where = "line " + std::to_string(input_->LineNumber());
            if (cut) {
                PassOver(where + " is longer than any frame");
                continue;
            }
            const std::string_view text = Trimmed(line);
            if (text.empty() || (Comments() && text.front() == '#')) continue;
            std::string_view hex;
            timeMs.reset();
            if (!Split(text, hex, timeMs)) {
                PassOver(where + " is not " + Expected());
                continue;
            }
            int count = 0;
            if (!ParseHexBytes(hex, frame, serial::kMaximumFrame, count)) {
                PassOver(where + " holds no frame in hexadecimal");
                continue;
            }
            if (count < serial::kMinimumFrame || count > serial::kMaximumFrame) {
                PassOver(where + " holds a frame of " + std::to_string(count) + " bytes (" +
                         std::to_string(serial::kMinimumFrame) + " to " + std::to_string(serial::kMaximumFrame) +
                         " are read)");
                continue;
            }
            return static_cast<int16_t>(count);
        }
        return -1;
    }

protected:
    // The hex of the frame and its time, when the line is of the form.
    virtual bool Split(std::string_view line, std::string_view& hex, std::optional<int64_t>& timeMs) const = 0;
    virtual const char* Expected() const = 0;
    virtual bool Comments() const = 0;

private:
    std::unique_ptr<InputFile> input_;
};

class SatnogsSource : public LineSource {
public:
    using LineSource::LineSource;
    InputFormat Format() const override { return InputFormat::Satnogs; }

protected:
    bool Split(std::string_view line, std::string_view& hex, std::optional<int64_t>& timeMs) const override {
        const size_t bar = line.find('|');
        if (bar == std::string_view::npos) return false;
        timeMs = ParseUtcTime(Trimmed(line.substr(0, bar)));
        hex = Trimmed(line.substr(bar + 1));
        return timeMs.has_value();
    }
    const char* Expected() const override { return "TIME|HEX with a UTC time such as 2024-03-01 12:34:56"; }
    bool Comments() const override { return false; }
};

class HexSource : public LineSource {
public:
    using LineSource::LineSource;
    InputFormat Format() const override { return InputFormat::Hex; }

protected:
    bool Split(std::string_view line, std::string_view& hex, std::optional<int64_t>&) const override {
        hex = line;
        return true;
    }
    const char* Expected() const override { return "a frame in hexadecimal"; }
    bool Comments() const override { return true; }
};

}  // namespace

std::optional<int64_t> ParseUtcTime(std::string_view text) {
    std::tm fields{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    size_t at = 0;
    if (!Number(text, at, 4, year) || !Expect(text, at, '-') || !Number(text, at, 2, month) ||
        !Expect(text, at, '-') || !Number(text, at, 2, day)) {
        return std::nullopt;
    }
    if (at >= text.size() || (text[at] != ' ' && text[at] != 'T')) return std::nullopt;
    ++at;
    if (!Number(text, at, 2, hour) || !Expect(text, at, ':') || !Number(text, at, 2, minute) ||
        !Expect(text, at, ':') || !Number(text, at, 2, second)) {
        return std::nullopt;
    }
    int milliseconds = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        int scale = 100;
        const size_t first = at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            milliseconds += (text[at] - '0') * scale;
            scale /= 10;
        }
        if (at == first) return std::nullopt;
    }
    if (at < text.size() && text[at] == 'Z') ++at;
    if (at != text.size()) return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    // timegm moves a 31 April on to 1 May; such a date is not one. The
    // date is looked at before the seconds are added, so that a leap
    // second, which moves on to the next minute, cannot hide a wrong one.
    const std::time_t minuteStart = timegm(&fields);
    if (fields.tm_mday != day) return std::nullopt;
    // A leap second is read as the next minute's first second, as UTC
    // counts in milliseconds since 1970 read it; on the last minute of 9999
    // that is the year 10000, which no output writes in four digits: such a
    // time is refused like any other outside the years.
    const int64_t ms = (static_cast<int64_t>(minuteStart) + second) * 1000 + milliseconds;
    if (ms < serial::kEarliestTimeMs || ms > serial::kLatestTimeMs) return std::nullopt;
    return ms;
}

bool ParseHexBytes(std::string_view text, uint8_t* bytes, int room, int& count) {
    count = 0;
    size_t at = 0;
    while (at < text.size()) {
        if (IsBlank(text[at])) {
            ++at;
            continue;
        }
        if (at + 1 >= text.size()) return false;
        const int high = decode::HexDigitValue(text[at]);
        const int low = decode::HexDigitValue(text[at + 1]);
        if (high < 0 || low < 0) return false;
        if (count < room) bytes[count] = static_cast<uint8_t>(high << 4 | low);
        ++count;
        at += 2;
    }
    return count > 0;
}

namespace {

// Hex digits and blanks only, and how many digits.
bool HexShaped(std::string_view text, size_t& digits) {
    digits = 0;
    for (const char c : text) {
        if (decode::HexDigitValue(c) >= 0) {
            ++digits;
        } else if (!IsBlank(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The shape decides, not whether the line holds a good frame: a line with
// a day that does not exist, or an odd digit, is still a line of its form,
// which the reader passes over and reports.
bool IsSatnogsLine(std::string_view line) {
    const size_t bar = line.find('|');
    if (bar == std::string_view::npos) return false;
    const std::string_view time = Trimmed(line.substr(0, bar));
    size_t at = 0;
    int ignored = 0;
    if (!Number(time, at, 4, ignored) || !Expect(time, at, '-') || !Number(time, at, 2, ignored) ||
        !Expect(time, at, '-') || !Number(time, at, 2, ignored)) {
        return false;
    }
    size_t digits = 0;
    return HexShaped(line.substr(bar + 1), digits) && digits > 0;
}

bool IsHexLine(std::string_view line) {
    size_t digits = 0;
    return HexShaped(line, digits) && digits >= 2 * static_cast<size_t>(serial::kMinimumFrame);
}

std::unique_ptr<FrameSource> MakeSatnogsSource(std::unique_ptr<InputFile> input) {
    return std::make_unique<SatnogsSource>(std::move(input));
}

std::unique_ptr<FrameSource> MakeHexSource(std::unique_ptr<InputFile> input) {
    return std::make_unique<HexSource>(std::move(input));
}

}  // namespace exporter
