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

void ShowStatusBytes() {
    int row = kDefaultStatusRow;
    if (decode::LayoutLoaded) {
        const decode::SpecialLineEntry& entry = decode::SpecialLineTable[decode::kStatusBytesLine];
        if (!entry.hasLayout) return;
        row = entry.row;
    }
    screen::WriteStringAt(screen::kTelemetryPage, 1, row, screen::kNormal, kStatusBlanks);

    char* const line = decode::FrameText;
    const int size = decode::kFrameTextSize;
    switch (decode::CurrentSatellite) {
    case kPacsat:
        std::snprintf(line, size, "TX:%1X%1X%1X%1X BCR:%2X PWRC:%1X%1X%1X BT:%2X WC:%2X EDAC:%2X",
                      Inverted(StatusByte(27), 0), Inverted(StatusByte(27), 1),
                      Inverted(StatusByte(29), 7), StatusByte(26) & 0x0Fu, StatusByte(23),
                      StatusByte(35), StatusByte(32), StatusByte(33), StatusByte(34),
                      StatusByte(36), StatusByte(37));
        break;
    case kDove: {
        const unsigned bcr = DoveNumber(9);
        const unsigned power = DoveNumber(18);
        const unsigned transmitters = DoveNumber(21);
        const unsigned switches = DoveNumber(27);
        std::snprintf(line, size, "TXA:%1u TXB:%1u TX Pwr:%1X SbT:%1X BCR:%2X",
                      transmitters & 1u, (transmitters >> 1) & 1u, power & 0x0Fu,
                      Inverted(switches, 7), bcr);
        break;
    }
    case kWeber:
    case kLusat:
    case kItmsat:
        std::snprintf(line, size, "TX:%1X%1X%1X BCR:%2X PWRC:%1X%1X%1X BT:%2X WC:%2X EDAC:%2X",
                      Inverted(StatusByte(27), 0), Inverted(StatusByte(27), 1),
                      StatusByte(26) & 0x0Fu, StatusByte(23), StatusByte(35), StatusByte(32),
                      StatusByte(33), StatusByte(34), StatusByte(36), StatusByte(37));
        break;
    default:
        // IY2SAT has no status form; with no satellite there is none either.
        return;
    }
    screen::WriteStringAt(screen::kTelemetryPage, 1, row, screen::kNormal, line);
}

}  // namespace telemetry
