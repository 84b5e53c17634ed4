// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the port a specification (link/port_parse.h) names.
#pragma once

#include <cstdint>
#include <string>

#include "link/port_parse.h"
#include "platform/serial_port.h"

namespace serial {

// What an opening gives its caller, who carries it to everything that
// works on the port.
struct OpenedPort {
    int16_t port = 0;  // 0 for COM1, 1 for COM2
    platform::LineSettings lineSettings = kDefaultLineSettings;
};

// Parses, prints the port line, programs the line settings, installs the
// receive driver. `device`, when not empty, is the device of the port in
// place of its environment variable's. Returns "" when the port is open,
// else the report for standard error (without its line end): a bad text as
// a system-error report, a device that cannot be opened with its name and
// reason. The port and the line settings it is opened with (the BIOS
// initialisation byte and a rate above it) go to `opened` when it is given.
//
// Every way out (quit, fatal exits, termination signals) releases the
// port: the driver is removed (RemoveReceiveDriver), with what its ring
// still holds (program control takes that to the capture first). A second
// release does nothing.
std::string OpenSerialPort(char* spec, const std::string& device = std::string(), OpenedPort* opened = nullptr);

void ResetPortSpec();

}  // namespace serial
