// SPDX-License-Identifier: GPL-3.0-or-later
// The port specification ("COM1:4800,N,8,1"): parsing, the BIOS
// initialisation byte and the port line of the report. Text in, settings
// out: nothing here opens a port.
#pragma once

#include <cstdint>

#include "platform/serial_port.h"

namespace serial {

// "1136124915002486NONE12??78": first and second baud digits by baud code,
// parity letter by parity code, stop digit by stop code, word length digit
// by word-length code.
constexpr const char* kLineSettingsTable = "1136124915002486NONE12??78";

// The line settings of a port not opened yet: 9600 baud, no parity, 8 bits,
// 1 stop bit.
constexpr platform::LineSettings kDefaultLineSettings = 0xE3;

struct PortParse {
    const char* failure;  // the message, or nullptr when the text is good
    int16_t port;
    // The BIOS initialisation byte, and above it a rate the BIOS had no
    // code for (platform::LineSettings).
    platform::LineSettings lineSettings;
    char portLine[40];  // "Serial Port: COM%d:%c%c,%c,%c,%c\n", or the rate in full
};

// Upper-cases the text in place and checks it field by field.
PortParse ParsePortSpec(char* spec);

}  // namespace serial
