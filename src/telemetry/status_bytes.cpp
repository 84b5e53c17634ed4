// SPDX-License-Identifier: GPL-3.0-or-later
// The status-byte line of page 1.
//
// Binary forms (PACSAT, WEBER, LUSAT, ITMSAT): byte positions count from the
// first byte of the destination address. DOVE form: character
// offsets count from the start of the frame's information field, where the
// status bytes stand as hexadecimal text. The line starts at column 1 of the
// status row (1-based), which it shares with the WOD marker from column 45.
#include "telemetry/status_bytes.h"

#include <cstdio>

#include "decode/hex_digits.h"
#include "screen/console_screen.h"

namespace telemetry {

namespace {

constexpr int kStatusLineSize = 64;  // the longest line is 44 characters
constexpr const char* kStatusBlanks = "                                            ";  // 44

enum Satellite : uint8_t { kPacsat = 0, kDove = 1, kWeber = 2, kLusat = 3, kItmsat = 4 };

// A status frame shorter than 38 bytes carries no byte at the far positions;
// they read as 0 rather than as whatever an earlier frame left there.
unsigned StatusByte(const decode::ReceivedFrame& frame, int position) {
    return position < frame.count ? frame.buffer[position] : 0u;
}

unsigned Inverted(unsigned byte, int bit) {
    return ((byte >> bit) & 1u) ^ 1u;
}

bool IsWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// One " %2X" number at `offset` characters into the information field:
// white space skipped, then at most two hexadecimal digits. The text ends at
// its first zero and at the end of the frame buffer, and nothing past it is
// read; a number that is not there reads as 0.
unsigned DoveNumber(const decode::ReceivedFrame& frame, int offset) {
    const char* const bufferEnd = reinterpret_cast<const char*>(frame.buffer) + serial::kFrameBufferSize;
    const char* p = frame.infoField;
    if (p == nullptr) return 0;
    for (int i = 0; i < offset; ++i, ++p) {
        if (p == bufferEnd || *p == '\0') return 0;
    }
    while (p != bufferEnd && IsWhiteSpace(*p)) ++p;
    unsigned value = 0;
    for (int digits = 0; digits < 2 && p != bufferEnd; ++digits, ++p) {
        const int digit = decode::HexDigitValue(*p);
        if (digit < 0) break;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

}  // namespace

StatusFields DecodeStatusBytes(const decode::ReceivedFrame& frame, uint8_t satellite) {
    StatusFields fields{};
    switch (satellite) {
    case kPacsat:
    case kWeber:
    case kLusat:
    case kItmsat:
        fields.form = satellite == kPacsat ? StatusForm::Pacsat : StatusForm::Binary;
        fields.tx[fields.txDigits++] = Inverted(StatusByte(frame, 27), 0);
        fields.tx[fields.txDigits++] = Inverted(StatusByte(frame, 27), 1);
        // Only PACSAT has a third transmitter switch.
        if (fields.form == StatusForm::Pacsat) fields.tx[fields.txDigits++] = Inverted(StatusByte(frame, 29), 7);
        fields.tx[fields.txDigits++] = StatusByte(frame, 26) & 0x0Fu;
        fields.bcr = StatusByte(frame, 23);
        fields.pwrc[0] = StatusByte(frame, 35);
        fields.pwrc[1] = StatusByte(frame, 32);
        fields.pwrc[2] = StatusByte(frame, 33);
        fields.bt = StatusByte(frame, 34);
        fields.wc = StatusByte(frame, 36);
        fields.edac = StatusByte(frame, 37);
        break;
    case kDove: {
        fields.form = StatusForm::Dove;
        fields.bcr = DoveNumber(frame, 9);
        fields.txPower = DoveNumber(frame, 18) & 0x0Fu;
        const unsigned transmitters = DoveNumber(frame, 21);
        fields.txa = transmitters & 1u;
        fields.txb = (transmitters >> 1) & 1u;
        fields.sbt = Inverted(DoveNumber(frame, 27), 7);
        break;
    }
    default:
        // IY2SAT has no status form; with no satellite there is none either.
        fields.form = StatusForm::None;
        break;
    }
    return fields;
}

int StatusFieldsOf(const StatusFields& f, StatusLineField* out) {
    int count = 0;
    auto number = [&](const char* name, int width, unsigned value) {
        out[count++] = StatusLineField{name, true, width, {value, 0, 0, 0}, 1};
    };
    auto digits = [&](const char* name, const unsigned* values, int n) {
        StatusLineField& field = out[count++];
        field = StatusLineField{name, false, 0, {0, 0, 0, 0}, n};
        for (int i = 0; i < n; ++i) field.value[i] = values[i];
    };
    switch (f.form) {
    case StatusForm::Pacsat:
    case StatusForm::Binary:
        digits("TX", f.tx, f.txDigits);
        number("BCR", 2, f.bcr);
        digits("PWRC", f.pwrc, 3);
        number("BT", 2, f.bt);
        number("WC", 2, f.wc);
        number("EDAC", 2, f.edac);
        break;
    case StatusForm::Dove:
        number("TXA", 1, f.txa);
        number("TXB", 1, f.txb);
        number("TX Pwr", 1, f.txPower);
        number("SbT", 1, f.sbt);
        number("BCR", 2, f.bcr);
        break;
    case StatusForm::None:
        break;
    }
    return count;
}

void FormatStatusDigits(const StatusLineField& field, char* text, int size) {
    int length = 0;
    text[0] = '\0';
    for (int i = 0; i < field.count && length < size; ++i) {
        length += std::snprintf(text + length, static_cast<size_t>(size - length), "%X", field.value[i]);
    }
}

bool FormatStatusLine(const StatusFields& f, char* line, int size) {
    StatusLineField fields[kStatusFieldCount];
    const int count = StatusFieldsOf(f, fields);
    if (count == 0) return false;
    int length = 0;
    line[0] = '\0';
    for (int i = 0; i < count && length < size; ++i) {
        const StatusLineField& field = fields[i];
        const auto room = static_cast<size_t>(size - length);
        if (field.number) {
            length += std::snprintf(line + length, room, "%s%s:%*X", i == 0 ? "" : " ", field.name, field.width,
                                    field.value[0]);
        } else {
            char digits[kStatusLineSize];
            FormatStatusDigits(field, digits, sizeof digits);
            length += std::snprintf(line + length, room, "%s%s:%s", i == 0 ? "" : " ", field.name, digits);
        }
    }
    return true;
}

void ShowStatusBytes(const decode::SatelliteConfig& config, const StatusFields& fields) {
    const int row = decode::SpecialLineRow(config, decode::kStatusBytesLine, screen::kDefaultStatusRow);
    if (row == 0) return;
    screen::WriteStringAt(screen::kTelemetryPage, 1, row, screen::kNormal, kStatusBlanks);
    char line[kStatusLineSize];
    if (FormatStatusLine(fields, line, sizeof line)) {
        screen::WriteStringAt(screen::kTelemetryPage, 1, row, screen::kNormal, line);
    }
}

}  // namespace telemetry
