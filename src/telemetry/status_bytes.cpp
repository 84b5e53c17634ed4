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

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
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
        const int digit = HexDigit(*p);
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

bool FormatStatusLine(const StatusFields& f, char* line, int size) {
    const size_t room = static_cast<size_t>(size);
    switch (f.form) {
    case StatusForm::Pacsat:
        std::snprintf(line, room, "TX:%1X%1X%1X%1X BCR:%2X PWRC:%1X%1X%1X BT:%2X WC:%2X EDAC:%2X",
                      f.tx[0], f.tx[1], f.tx[2], f.tx[3], f.bcr, f.pwrc[0], f.pwrc[1], f.pwrc[2],
                      f.bt, f.wc, f.edac);
        return true;
    case StatusForm::Binary:
        std::snprintf(line, room, "TX:%1X%1X%1X BCR:%2X PWRC:%1X%1X%1X BT:%2X WC:%2X EDAC:%2X",
                      f.tx[0], f.tx[1], f.tx[2], f.bcr, f.pwrc[0], f.pwrc[1], f.pwrc[2], f.bt,
                      f.wc, f.edac);
        return true;
    case StatusForm::Dove:
        std::snprintf(line, room, "TXA:%1u TXB:%1u TX Pwr:%1X SbT:%1X BCR:%2X", f.txa, f.txb,
                      f.txPower, f.sbt, f.bcr);
        return true;
    case StatusForm::None:
        break;
    }
    return false;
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
