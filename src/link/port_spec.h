// SPDX-License-Identifier: GPL-3.0-or-later
// The port specification ("COM1:4800,N,8,1"): parsing, the BIOS
// initialisation byte, the port line of the report, and opening the port.
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial_port.h"

namespace serial {

// "1136124915002486NONE12??78": first and second baud digits by baud code,
// parity letter by parity code, stop digit by stop code, word length digit
// by word-length code.
constexpr const char* kLineSettingsTable = "1136124915002486NONE12??78";

extern int16_t SelectedPort;  // 0 for COM1, 1 for COM2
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

// Parses, prints the port line, programs the line settings, installs the
// receive driver. `device`, when not empty, is the device of the port in
// place of its environment variable's. Returns "" when the port is open,
// else the report for standard error (without its line end): a bad text as
// a system-error report, a device that cannot be opened with its name and
// reason. The line settings the port is opened with (the BIOS
// initialisation byte and a rate above it) go to `opened` when it is given.
std::string OpenSerialPort(char* spec, const std::string& device = std::string(),
                           platform::LineSettings* opened = nullptr);

// The device of SelectedPort was named with "kiss:" in front: its TNC is in
// KISS mode already.
bool SelectedPortKissOnly();

// Every way out (quit, fatal exits, termination signals) releases the
// port: the driver is removed, with what its ring still holds (program
// control takes that to the capture first). A second release does nothing.
void ReleaseSelectedPort();

void ResetPortSpec();

}  // namespace serial
