// The status-byte line of page 1, formatted into FrameText, which is scratch
// once the frame has been dispatched.
//
// Binary forms (PACSAT, WEBER, LUSAT, ITMSAT): byte positions count from the
// first byte of the destination address in FrameBuffer. DOVE form: character
// offsets count from the start of the frame's information field, where the
// status bytes stand as hexadecimal text. The line starts at column 1 of the
// status row (1-based), which it shares with the WOD marker from column 45.
#include "telemetry/status_bytes.h"

#include <cstdio>

#include "decode/ax25_header.h"
#include "decode/satellite_config.h"
#include "link/frame_assembly.h"
#include "screen/console_screen.h"

namespace telemetry {

namespace {

constexpr int kDefaultStatusRow = 25;
constexpr const char* kStatusBlanks = "                                            ";  // 44

enum Satellite : uint8_t { kPacsat = 0, kDove = 1, kWeber = 2, kLusat = 3, kItmsat = 4 };

// A status frame shorter than 38 bytes carries no byte at the far positions;
// they read as 0 rather than as whatever an earlier frame left there.
unsigned StatusByte(int position) {
    return position < serial::FrameCount ? serial::FrameBuffer[position] : 0u;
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
unsigned DoveNumber(int offset) {
    const char* const bufferEnd =
        reinterpret_cast<const char*>(serial::FrameBuffer) + serial::kFrameBufferSize;
    const char* p = decode::FrameInfoField;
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

StatusFields DecodeStatusBytes() {
    StatusFields fields{};
    switch (decode::CurrentSatellite) {
    case kPacsat:
    case kWeber:
    case kLusat:
    case kItmsat:
        fields.form = decode::CurrentSatellite == kPacsat ? StatusForm::Pacsat : StatusForm::Binary;
        fields.tx[fields.txDigits++] = Inverted(StatusByte(27), 0);
        fields.tx[fields.txDigits++] = Inverted(StatusByte(27), 1);
        // Only PACSAT has a third transmitter switch.
        if (fields.form == StatusForm::Pacsat) fields.tx[fields.txDigits++] = Inverted(StatusByte(29), 7);
        fields.tx[fields.txDigits++] = StatusByte(26) & 0x0Fu;
        fields.bcr = StatusByte(23);
        fields.pwrc[0] = StatusByte(35);
        fields.pwrc[1] = StatusByte(32);
        fields.pwrc[2] = StatusByte(33);
        fields.bt = StatusByte(34);
        fields.wc = StatusByte(36);
        fields.edac = StatusByte(37);
        break;
    case kDove: {
        fields.form = StatusForm::Dove;
        fields.bcr = DoveNumber(9);
        fields.txPower = DoveNumber(18) & 0x0Fu;
        const unsigned transmitters = DoveNumber(21);
        fields.txa = transmitters & 1u;
        fields.txb = (transmitters >> 1) & 1u;
        fields.sbt = Inverted(DoveNumber(27), 7);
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

void ShowStatusBytes() {
    int row = kDefaultStatusRow;
    if (decode::LayoutLoaded) {
        const decode::SpecialLineEntry& entry = decode::SpecialLineTable[decode::kStatusBytesLine];
        if (!entry.hasLayout) return;
        row = entry.row;
    }
    screen::WriteStringAt(screen::kTelemetryPage, 1, row, screen::kNormal, kStatusBlanks);

    if (FormatStatusLine(DecodeStatusBytes(), decode::FrameText, decode::kFrameTextSize)) {
        screen::WriteStringAt(screen::kTelemetryPage, 1, row, screen::kNormal, decode::FrameText);
    }
}

}  // namespace telemetry
