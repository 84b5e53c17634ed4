// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic and naming of the serial line that every device shares:
// the character rate of a line setting, the undoing of the line
// discipline's error marks, and the device name a port is configured with.
// Plain code: no device is touched, so the fake serial device and the unit
// tests use it as it is.
#include "platform/serial_port.h"

#include <cstdlib>

namespace platform {

namespace {

constexpr char kKissOnlyPrefix[] = "kiss:";
constexpr size_t kKissOnlyPrefixLength = sizeof kKissOnlyPrefix - 1;

// Named on the command line, by port: read by the main flow only, which
// names them before the port is opened.
constexpr int kNamedPorts = 2;  // COM1 and COM2
std::string NamedDevices[kNamedPorts];

std::string ConfiguredDevice(int port) {
    if (port >= 0 && port < kNamedPorts && !NamedDevices[port].empty()) return NamedDevices[port];
    const char* configured = std::getenv(port == 0 ? "QUORVEN_COM1" : "QUORVEN_COM2");
    return configured != nullptr ? configured : "";
}

bool HasKissOnlyPrefix(const std::string& configured) {
    return configured.compare(0, kKissOnlyPrefixLength, kKissOnlyPrefix) == 0;
}

}  // namespace

std::string SerialDeviceName(int port) {
    std::string device = ConfiguredDevice(port);
    if (HasKissOnlyPrefix(device)) device.erase(0, kKissOnlyPrefixLength);
    if (!device.empty()) return device;
    return port == 0 ? "/dev/ttyS0" : "/dev/ttyS1";
}

void NameSerialDevice(int port, const std::string& configured) {
    if (port >= 0 && port < kNamedPorts) NamedDevices[port] = configured;
}

bool SerialDeviceKissOnly(int port) { return HasKissOnlyPrefix(ConfiguredDevice(port)); }

int SerialBaudRate(LineSettings settings) {
    static constexpr int kBiosBauds[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
    const int fast = (settings >> kFastRateShift) & 0x07;
    if (fast >= 1 && fast <= kFastRateCount) return kFastRates[fast - 1];
    return kBiosBauds[(settings >> 5) & 0x07];
}

int SerialBytesPerSecond(LineSettings settings) {
    const int wordBits = 5 + (settings & 0x03);
    const int parityBits = ((settings >> 3) & 0x01) != 0 ? 1 : 0;  // codes 1 (odd) and 3 (even)
    const int stopBits = (settings & 0x04) != 0 ? 2 : 1;
    return SerialBaudRate(settings) / (1 + wordBits + parityBits + stopBits);
}

bool ParseMarkedByte(MarkedByteParser& parser, uint8_t in, uint8_t& byte, uint8_t& lineStatus) {
    switch (parser.stage) {
        case 1:
            if (in == 0x00) {
                parser.stage = 2;
                return false;
            }
            // FF FF is a real FF. A lone FF before anything else cannot come
            // from the line discipline; the byte behind it is taken as it is.
            parser.stage = 0;
            byte = in;
            lineStatus = kLineDataReady;
            return true;
        case 2:
            parser.stage = 0;
            byte = in;
            // A zero marked is a break (or a zero with a framing error); the
            // line discipline does not say whether parity or framing failed.
            lineStatus = in == 0x00 ? kLineBreak : kLineParityError | kLineFramingError;
            return true;
        default:
            if (in == 0xFF) {
                parser.stage = 1;
                return false;
            }
            byte = in;
            lineStatus = kLineDataReady;
            return true;
    }
}

}  // namespace platform
