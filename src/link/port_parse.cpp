// SPDX-License-Identifier: GPL-3.0-or-later
// The port specification ("COM1:4800,N,8,1") and its BIOS initialisation
// byte.
//
// Codes are those of the BIOS serial initialisation: baud code 0..7 (110 to
// 9600 baud), parity code 0..3 (N, O, N, E), stop code 0..1 (1, 2 stop bits),
// word-length code 0..3 (5 to 8 bits; only 7 and 8 can be chosen). The byte
// holds them as baud << 5 | parity << 3 | stop << 2 | word length. Today's
// TNCs run faster than the BIOS's 9600: 19200 to 230400 are named by their
// whole number and carried above the byte (platform::LineSettings).
#include "link/port_parse.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/receive_driver.h"

namespace serial {

namespace {

// Offsets of the five columns of kLineSettingsTable.
constexpr int kBaudFirstDigit = 0;
constexpr int kBaudSecondDigit = 8;
constexpr int kParityLetter = 16;
constexpr int kStopDigit = 20;
constexpr int kWordLengthDigit = 22;

constexpr int kBaudCodes = 8;
constexpr int kParityCodes = 4;
constexpr int kStopCodes = 2;
constexpr int kWord7 = 2;
constexpr int kWord8 = 3;

PortParse Failed(const char* message) {
    PortParse parse{};
    parse.failure = message;
    return parse;
}

// The baud field's leading digits when they name one of the rates above
// the BIOS's whole (its index in platform::kFastRates plus 1); 0 when they
// are four digits or fewer, which the two digits of the table decide; -1
// for more digits that are none of the rates: read by their first two,
// 115200 would be 110 baud, a wrong line reported as a good one.
int FastRate(const char* field) {
    const size_t digits = std::strspn(field, "0123456789");
    if (digits <= 4) return 0;
    for (int rate = 0; rate < platform::kFastRateCount; ++rate) {
        const std::string text = std::to_string(platform::kFastRates[rate]);
        if (digits == text.size() && std::strncmp(field, text.c_str(), digits) == 0) return rate + 1;
    }
    return -1;
}

// Moves behind the next comma; false when the text ends before one or
// right behind it.
bool NextField(char*& field) {
    char* comma = std::strchr(field, ',');
    if (comma == nullptr || comma[1] == '\0') return false;
    field = comma + 1;
    return true;
}

}  // namespace

PortParse ParsePortSpec(char* spec) {
    for (char* c = spec; *c != '\0'; ++c) {
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }

    char* colon = std::strchr(spec, ':');
    if (colon == nullptr) return Failed("No colon after COMn");
    if (colon == spec) return Failed("Port number out of range");
    const int port = colon[-1] - '1';
    // The BIOS took the digits 1 to 8, but only COM1 and COM2 have a device
    // and a ring behind them; any other port would open and never receive.
    if (port < 0 || port >= kPortCount) return Failed("Port number out of range");

    char* field = colon + 1;
    if (*field == '\0') return Failed("Parameters missing");

    const char* table = kLineSettingsTable;
    const int fastRate = FastRate(field);
    if (fastRate < 0) return Failed("Baud rate not correct");
    // A fast rate takes the place of the baud code, which stays 0.
    int baud = 0;
    // field[1] is in the text: field[0] is not its end.
    while (fastRate == 0 && baud < kBaudCodes &&
           (table[kBaudFirstDigit + baud] != field[0] || table[kBaudSecondDigit + baud] != field[1])) {
        ++baud;
    }
    if (baud == kBaudCodes) return Failed("Baud rate not correct");

    if (!NextField(field)) return Failed("Missing parameter");
    int parity = 0;
    while (parity < kParityCodes && table[kParityLetter + parity] != field[0]) ++parity;
    if (parity == kParityCodes) return Failed("Parity not N, E, or O");

    if (!NextField(field)) return Failed("Missing parameter");
    int wordLength;
    if (field[0] == table[kWordLengthDigit + kWord7]) {
        wordLength = kWord7;
    } else if (field[0] == table[kWordLengthDigit + kWord8]) {
        wordLength = kWord8;
    } else {
        return Failed("Word length is not 7 or 8");
    }

    if (!NextField(field)) return Failed("Missing parameter");
    int stop = 0;
    while (stop < kStopCodes && table[kStopDigit + stop] != field[0]) ++stop;
    if (stop == kStopCodes) return Failed("Number of stop bits not 1 or 2");

    PortParse parse{};
    parse.failure = nullptr;
    parse.port = static_cast<int16_t>(port);
    parse.lineSettings = static_cast<platform::LineSettings>((fastRate << platform::kFastRateShift) +
                                                             baud * 32 + parity * 8 + stop * 4 + wordLength);
    char rate[8];
    if (fastRate > 0) {
        std::snprintf(rate, sizeof rate, "%d", platform::kFastRates[fastRate - 1]);
    } else {
        std::snprintf(rate, sizeof rate, "%c%c", table[kBaudFirstDigit + baud],
                      table[kBaudSecondDigit + baud]);
    }
    std::snprintf(parse.portLine, sizeof parse.portLine, "Serial Port: COM%d:%s,%c,%c,%c\n", port + 1, rate,
                  table[kParityLetter + parity], table[kWordLengthDigit + wordLength],
                  table[kStopDigit + stop]);
    return parse;
}

}  // namespace serial
