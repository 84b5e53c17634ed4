// SPDX-License-Identifier: GPL-3.0-or-later
// Telemetry frames in engineering units on page 1, and the power summary line.
//
// Byte positions count from the first byte of the
// destination address: the channel/raw pairs start at byte 20. Places on
// the page come from screen/layout.h.
#include "telemetry/tlm_display.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "screen/console_screen.h"
#include "telemetry/decimal_text.h"

namespace telemetry {


namespace {

constexpr size_t kNameWidth = 14;
constexpr size_t kValueWidth = 7;
constexpr uint8_t kVoltageChannel = 30;
constexpr uint8_t kPowerLineChannel = 46;
// Five figures of any size and their labels (51 characters): the line
// fits, and then wraps on the page as the BIOS write-string service wraps it.
constexpr size_t kSummaryLineSize = 5 * kDecimalTextSize + 64;

// One eight-byte word of a name, blanked from its first zero on; once a
// word has held a zero, the words after it are blank.
uint64_t BlankedFromZero(uint64_t word, bool& ended) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kBlanks = kOnes * ' ';
    if (ended) return kBlanks;
    // The lowest marked byte is the word's first zero (bytes are in text
    // order from the low end); marks above it may be false.
    const uint64_t zeros = (word - kOnes) & ~word & (kOnes << 7);
    if (zeros == 0) return word;
    ended = true;
    const int kept = __builtin_ctzll(zeros) & ~7;  // bits of the bytes before the zero
    const uint64_t keep = kept == 0 ? 0 : ~uint64_t{0} >> (64 - kept);
    return (word & keep) | (kBlanks & ~keep);
}

// "%-14.14s" of a channel's name at the start of a channel text: cut at its
// first zero and at 14 characters, blank-padded to 14. A loop over the
// characters was the largest part of a channel's conversion; the name's 16
// bytes go as two words instead, each stored on its own (a copy of both
// through memory at once was read back before its halves had landed).
void PutName(char (&text)[kChannelTextSize], const char (&name)[16]) {
    static_assert(sizeof name == 2 * sizeof(uint64_t) && kNameWidth <= sizeof name && sizeof name <= sizeof text);
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t low = 0;
        uint64_t high = 0;
        std::memcpy(&low, name, sizeof low);
        std::memcpy(&high, name + sizeof low, sizeof high);
        bool ended = false;
        low = BlankedFromZero(low, ended);
        high = BlankedFromZero(high, ended);
        // Sixteen bytes, of which the last two are the caller's to overwrite.
        std::memcpy(text, &low, sizeof low);
        std::memcpy(text + sizeof low, &high, sizeof high);
    } else {
        size_t length = 0;
        for (; length < kNameWidth && name[length] != '\0'; ++length) text[length] = name[length];
        for (; length < kNameWidth; ++length) text[length] = ' ';
    }
}

float PositivePart(float value) {
    return value > 0.0f ? value : 0.0f;
}

void ApplyToSummary(PowerFigures& s, uint8_t channel, float value) {
    const float p = PositivePart(value);
    switch (channel) {
    case kVoltageChannel:
        s.ch30Value = value;
        break;
    case 35:
        s.ifb = 0.0f;
        s.arrayC = 0.0f;
        // 0 - p rather than -p: a channel 35 at or below zero would otherwise
        // leave a negative zero, which the summary prints as "-0.000".
        s.batChCur = 0.0f - p;
        s.iPlus10V = p;
        break;
    case 38:
        s.arrayC = p;
        break;
    case 39:
    case 40:
    case 41:
    case 42:
    case 43:
        s.arrayC = s.arrayC + p;
        break;
    case 45:
        s.arrayP = s.ch30Value > 15.0f ? s.ch30Value * s.arrayC : 0.0f;
        s.ifb = p - s.arrayC;
        s.iPlus10V = s.iPlus10V - s.ifb;
        break;
    case kPowerLineChannel:
        s.batChCur = s.batChCur + p;
        break;
    default:
        break;
    }
}

// The value of one pair, and the summary figures that depend on its channel.
void ConvertValue(const decode::ChannelEntry& entry, uint8_t channel, uint8_t raw, PowerFigures& summary,
                  ChannelReading& reading) {
    reading.channel = channel;
    reading.raw = raw;
    reading.converted = false;
    reading.value = 0.0f;
    if (entry.hasEquation != 1) return;

    // The figures are the PC's: its coprocessor evaluates in extended
    // precision and rounds once, when the value is stored as a float.
    // Rounding at every step in single precision moves the third decimal of
    // some channels.
    const long double x = raw;
    const float value = static_cast<float>(
        (static_cast<long double>(entry.coeffC) * x + entry.coeffB) * x + entry.coeffA);
    ApplyToSummary(summary, channel, value);
    reading.converted = true;
    reading.value = value;
}

// The text of "%-14.14s %7.3f %c", cut to 25 characters, written in place;
// empty without an equation. An empty units word ends the text after the
// blank behind the value.
void WriteChannelText(const decode::ChannelEntry& entry, ChannelReading& reading) {
    char* const text = reading.text;
    if (!reading.converted) {
        text[0] = '\0';
        reading.textLength = 0;
        return;
    }
    constexpr size_t kLongest = sizeof reading.text - 1;
    PutName(reading.text, entry.name);
    size_t length = kNameWidth;
    text[length++] = ' ';
    length += FormatThreeDecimals(text + length, kLongest - length, reading.value, kValueWidth);
    if (length < kLongest) text[length++] = ' ';
    if (length < kLongest && entry.units[0] != '\0') text[length++] = entry.units[0];
    length = std::min(length, kLongest);
    text[length] = '\0';
    reading.textLength = static_cast<uint8_t>(length);
}

// "Array C = %5.3f Array P = %6.3f Bat Ch Cur = %6.3f Ifb = %6.3f I+10V = %5.3f"
void ShowSummaryLine(const decode::SatelliteConfig& config, const PowerFigures& s) {
    const int row = decode::SpecialLineRow(config, decode::kCurrentsLine, screen::kDefaultCurrentsRow);
    if (row == 0) return;
    const struct {
        const char* label;
        float value;
        size_t width;
    } parts[] = {
        {"Array C = ", s.arrayC, 5}, {" Array P = ", s.arrayP, 6}, {" Bat Ch Cur = ", s.batChCur, 6},
        {" Ifb = ", s.ifb, 6},       {" I+10V = ", s.iPlus10V, 5},
    };
    char line[kSummaryLineSize];
    size_t length = 0;
    for (const auto& part : parts) {
        const size_t labelLength = std::strlen(part.label);
        std::memcpy(line + length, part.label, labelLength);
        length += labelLength;
        length += FormatThreeDecimals(line + length, sizeof line - 1 - length, part.value, part.width);
    }
    line[length] = '\0';
    screen::WriteStringAt(screen::kTelemetryPage, 1, row, screen::kNormal, line);
}

}  // namespace

void DecodeTelemetryFrame(const decode::ReceivedFrame& frame, const decode::ChannelEntry* channels,
                          PowerFigures& summary, TelemetryFields& fields) {
    summary.arrayP = 0.0f;
    summary.ch30Value = 0.0f;
    fields.readingCount = 0;
    fields.hasPower = false;

    // No count can take the pairs past the frame buffer.
    const int end = std::min<int>(static_cast<uint16_t>(frame.count), serial::kMaximumFrame);
    for (int i = kFirstPair; i < end; i += 2) {
        const uint8_t channel = frame.buffer[i];
        // A frame that ends on a channel number has the reading 0, the byte
        // the header formatter stores behind the frame.
        const uint8_t raw = i + 1 < end ? frame.buffer[i + 1] : 0;
        // The table has no entry past 89: such a pair has nothing to show.
        if (channel >= decode::kChannelCount) continue;
        if (channel == kPowerLineChannel) fields.hasPower = true;
        ConvertValue(channels[channel], channel, raw, summary, fields.readings[fields.readingCount++]);
    }
    fields.power = summary;
    // The texts after all the values: each value's long arithmetic then
    // runs beside the others instead of holding up its own text.
    for (int i = 0; i < fields.readingCount; ++i) {
        WriteChannelText(channels[fields.readings[i].channel], fields.readings[i]);
    }
}

void ShowTelemetryFrame(const decode::SatelliteConfig& config, const TelemetryFields& fields) {
    for (int i = 0; i < fields.readingCount; ++i) {
        const ChannelReading& reading = fields.readings[i];
        const uint8_t channel = reading.channel;
        int column = 0;
        int row = 0;
        if (config.LayoutLoaded) {
            const decode::ChannelEntry& entry = config.ChannelTable[channel];
            if (entry.hasLayout != 1) continue;
            column = (entry.column - 1) * screen::kFieldStride + 1;
            row = entry.row;
        } else {
            column = (channel % screen::kSlotsPerRow) * screen::kFieldStride + 1;
            row = channel / screen::kSlotsPerRow + screen::kFirstGridRow;
            // Channels 72 and up would fall below the page.
            if (row > screen::kLastRow) continue;
        }
        // "%-24.24s": the channel's text blank-padded or cut to its field.
        // Most texts have the field's width already and go as they are.
        const char* shown = reading.text;
        char padded[screen::kFieldWidth];
        if (reading.textLength < sizeof padded) {
            std::memcpy(padded, reading.text, reading.textLength);
            std::memset(padded + reading.textLength, ' ', sizeof padded - reading.textLength);
            shown = padded;
        }
        screen::WriteTextAt(screen::kTelemetryPage, column, row, screen::kNormal, shown, screen::kFieldWidth);
    }
    if (fields.hasPower) ShowSummaryLine(config, fields.power);
}

}  // namespace telemetry
