// Telemetry frames in engineering units on page 1, and the power summary line.
//
// Owns ChannelText and PowerSummary. Byte positions count from the first byte
// of the destination address in FrameBuffer: the channel/raw pairs start at
// byte 20, behind a header without digipeaters and four information bytes.
// Columns and rows are the screen layer's, 1-based; the default grid puts
// channel n at column (n mod 3) x 27 + 1 of row (n div 3) + 2.
#include "telemetry/tlm_display.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "decode/satellite_config.h"
#include "link/frame_assembly.h"
#include "screen/console_screen.h"

namespace telemetry {

PowerFigures PowerSummary;
char ChannelText[kChannelTextSize];
float ChannelValue;
PairObserver TelemetryPairObserver;

namespace {

constexpr int kFirstPair = 20;
constexpr int kFieldWidth = 24;
constexpr int kFieldStride = 27;  // 24 cells and three blank columns
constexpr int kDefaultSummaryRow = 24;
constexpr int kLastRow = 25;
constexpr size_t kNameWidth = 14;
constexpr int kValueWidth = 7;
// Five figures of up to 44 characters each ("%6.3f" of the largest float)
// and the labels: a line of any figures fits, and then wraps on the page as
// the BIOS write-string service wraps it.
constexpr int kSummaryLineSize = 288;

float PositivePart(float value) {
    return value > 0.0f ? value : 0.0f;
}

void ApplyToSummary(uint8_t channel, float value) {
    PowerFigures& s = PowerSummary;
    const float p = PositivePart(value);
    switch (channel) {
    case 30:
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
    case 46:
        s.batChCur = s.batChCur + p;
        break;
    default:
        break;
    }
}

void ShowSummaryLine() {
    int row = kDefaultSummaryRow;
    if (decode::LayoutLoaded) {
        const decode::SpecialLineEntry& currents = decode::SpecialLineTable[decode::kCurrentsLine];
        if (!currents.hasLayout) return;
        row = currents.row;
    }
    const PowerFigures& s = PowerSummary;
    char line[kSummaryLineSize];
    std::snprintf(line, sizeof line,
                  "Array C = %5.3f Array P = %6.3f Bat Ch Cur = %6.3f Ifb = %6.3f I+10V = %5.3f",
                  static_cast<double>(s.arrayC), static_cast<double>(s.arrayP),
                  static_cast<double>(s.batChCur), static_cast<double>(s.ifb),
                  static_cast<double>(s.iPlus10V));
    screen::WriteStringAt(screen::kTelemetryPage, 1, row, screen::kNormal, line);
}

}  // namespace

const char* ConvertChannel(uint8_t channel, uint8_t raw) {
    ChannelText[0] = '\0';
    if (channel >= decode::kChannelCount) return ChannelText;
    const decode::ChannelEntry& entry = decode::ChannelTable[channel];
    if (entry.hasEquation != 1) return ChannelText;

    // The figures are the PC's: its coprocessor evaluates in extended
    // precision and rounds once, when the value is stored as a float.
    // Rounding at every step in single precision moves the third decimal of
    // some channels.
    const long double x = raw;
    const float value = static_cast<float>(
        (static_cast<long double>(entry.coeffC) * x + entry.coeffB) * x + entry.coeffA);
    ApplyToSummary(channel, value);
    ChannelValue = value;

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
    const size_t kept = std::min(length, sizeof ChannelText - 1);
    std::memcpy(ChannelText, text, kept);
    ChannelText[kept] = '\0';
    return ChannelText;
}

void ShowTelemetryFrame(uint16_t frameLength) {
    PowerSummary.arrayP = 0.0f;
    PowerSummary.ch30Value = 0.0f;
    bool sawChannel46 = false;

    // No count can take the pairs past the frame buffer.
    const int end = std::min<int>(frameLength, serial::kMaximumFrame);
    for (int i = kFirstPair; i < end; i += 2) {
        const uint8_t channel = serial::FrameBuffer[i];
        // A frame that ends on a channel number has the reading 0, the byte
        // the header formatter stores behind the frame.
        const uint8_t raw = i + 1 < end ? serial::FrameBuffer[i + 1] : 0;
        // The table has no entry past 89: such a pair has nothing to show.
        if (channel >= decode::kChannelCount) continue;
        if (channel == 46) sawChannel46 = true;

        // "%-24.24s": the channel's text blank-padded or cut to its field.
        char field[kFieldWidth + 1];
        const char* text = ConvertChannel(channel, raw);
        const size_t textLength = strnlen(text, kFieldWidth);
        std::memcpy(field, text, textLength);
        std::memset(field + textLength, ' ', kFieldWidth - textLength);
        field[kFieldWidth] = '\0';
        if (TelemetryPairObserver != nullptr) TelemetryPairObserver(channel, raw);

        int column = 0;
        int row = 0;
        if (decode::LayoutLoaded) {
            const decode::ChannelEntry& entry = decode::ChannelTable[channel];
            if (entry.hasLayout != 1) continue;
            column = (entry.column - 1) * kFieldStride + 1;
            row = entry.row;
        } else {
            column = (channel % 3) * kFieldStride + 1;
            row = channel / 3 + 2;
            // Channels 72 and up would fall below the page.
            if (row > kLastRow) continue;
        }
        screen::WriteStringAt(screen::kTelemetryPage, column, row, screen::kNormal, field);
    }

    if (sawChannel46) ShowSummaryLine();
}

void ResetTlmDisplay() {
    PowerSummary = PowerFigures{};
    ChannelText[0] = '\0';
    ChannelValue = 0.0f;
    TelemetryPairObserver = nullptr;
}

}  // namespace telemetry
