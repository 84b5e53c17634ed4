// Telemetry frames in engineering units on page 1, and the power summary line.
//
// Owns PowerSummary. Byte positions count from the first byte of the
// destination address: the channel/raw pairs start at byte 20. Places on
// the page come from screen/layout.h.
#include "telemetry/tlm_display.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "screen/console_screen.h"

namespace telemetry {

PowerFigures PowerSummary;

namespace {

constexpr size_t kNameWidth = 14;
constexpr int kValueWidth = 7;
constexpr uint8_t kVoltageChannel = 30;
constexpr uint8_t kPowerLineChannel = 46;
// Five figures of up to 44 characters each ("%6.3f" of the largest float)
// and the labels: a line of any figures fits, and then wraps on the page as
// the BIOS write-string service wraps it.
constexpr int kSummaryLineSize = 288;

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

void ShowSummaryLine(const PowerFigures& s) {
    const int row = decode::SpecialLineRow(decode::kCurrentsLine, screen::kDefaultCurrentsRow);
    if (row == 0) return;
    char line[kSummaryLineSize];
    std::snprintf(line, sizeof line,
                  "Array C = %5.3f Array P = %6.3f Bat Ch Cur = %6.3f Ifb = %6.3f I+10V = %5.3f",
                  static_cast<double>(s.arrayC), static_cast<double>(s.arrayP),
                  static_cast<double>(s.batChCur), static_cast<double>(s.ifb),
                  static_cast<double>(s.iPlus10V));
    screen::WriteStringAt(screen::kTelemetryPage, 1, row, screen::kNormal, line);
}

}  // namespace

ChannelReading ConvertChannel(const decode::ChannelEntry& entry, uint8_t channel, uint8_t raw,
                              PowerFigures& summary) {
    ChannelReading reading;
    reading.channel = channel;
    reading.raw = raw;
    reading.converted = false;
    reading.value = 0.0f;
    reading.text[0] = '\0';
    if (entry.hasEquation != 1) return reading;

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

    // The text of "%-14.14s %7.3f %c", cut to 25 characters, built by hand:
    // a telemetry frame converts some thirty channels, and printf's general
    // path was most of the decode time. to_chars gives the digits of %.3f
    // exactly (correctly rounded, nan and inf alike). An empty units word
    // puts its terminating zero where the letter would go, so the text ends
    // after the blank behind the value.
    char number[64];
    const auto converted = std::to_chars(number, number + sizeof number, static_cast<double>(value),
                                         std::chars_format::fixed, 3);
    const int digits = static_cast<int>(converted.ptr - number);
    char text[kNameWidth + 1 + sizeof number + 3];
    const size_t nameLength = strnlen(entry.name, kNameWidth);
    std::memcpy(text, entry.name, nameLength);
    std::memset(text + nameLength, ' ', kNameWidth - nameLength);
    size_t length = kNameWidth;
    text[length++] = ' ';
    for (int pad = digits; pad < kValueWidth; ++pad) text[length++] = ' ';
    std::memcpy(text + length, number, static_cast<size_t>(digits));
    length += static_cast<size_t>(digits);
    text[length++] = ' ';
    text[length++] = entry.units[0];
    const size_t kept = std::min(length, sizeof reading.text - 1);
    std::memcpy(reading.text, text, kept);
    reading.text[kept] = '\0';
    return reading;
}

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
        fields.readings[fields.readingCount++] = ConvertChannel(channels[channel], channel, raw, summary);
    }
    fields.power = summary;
}

void ShowTelemetryFrame(const TelemetryFields& fields) {
    for (int i = 0; i < fields.readingCount; ++i) {
        const ChannelReading& reading = fields.readings[i];
        const uint8_t channel = reading.channel;
        int column = 0;
        int row = 0;
        if (decode::LayoutLoaded) {
            const decode::ChannelEntry& entry = decode::ChannelTable[channel];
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
        char field[screen::kFieldWidth + 1];
        const size_t textLength = strnlen(reading.text, screen::kFieldWidth);
        std::memcpy(field, reading.text, textLength);
        std::memset(field + textLength, ' ', screen::kFieldWidth - textLength);
        field[screen::kFieldWidth] = '\0';
        screen::WriteStringAt(screen::kTelemetryPage, column, row, screen::kNormal, field);
    }
    if (fields.hasPower) ShowSummaryLine(fields.power);
}

void ResetTlmDisplay() {
    PowerSummary = PowerFigures{};
}

}  // namespace telemetry
