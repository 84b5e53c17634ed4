// SPDX-License-Identifier: GPL-3.0-or-later
// The opening of the port a specification names (link/port_parse.h).
#include "link/port_spec.h"

#include <cerrno>
#include <string>

#include "link/receive_driver.h"
#include "platform/runtime.h"
#include "platform/serial_port.h"

namespace serial {

std::string OpenSerialPort(char* spec, const std::string& device, OpenedPort* opened) {
    const PortParse parse = ParsePortSpec(spec);
    // The parse makes no system call, so the report of a bad text reads as
    // the system's text for no error at all, "Error 0".
    if (parse.failure != nullptr) return std::string(parse.failure) + ": " + platform::SystemErrorText(0);
    const int16_t port = parse.port;
    if (!device.empty()) platform::NameSerialDevice(port, device);
    if (opened != nullptr) *opened = OpenedPort{port, parse.lineSettings};
    platform::PrintOut("%s", parse.portLine);
    const std::string failure = platform::SerialInitialise(port, parse.lineSettings);
    if (!failure.empty()) return failure;
    if (!InstallReceiveDriver(port)) {
        return std::string("Out of memory: ") + platform::SystemErrorText(errno);
    }
    // The quit sequence may release the port before the hook does.
    platform::AddExitHook([port] { RemoveReceiveDriver(port); });
    return std::string();
}

void ResetPortSpec() {
    for (int port = 0; port < kPortCount; ++port) platform::NameSerialDevice(port, "");
}

}  // namespace serial
