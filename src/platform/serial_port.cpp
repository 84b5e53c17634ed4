// The devices of COM1 and COM2 and their reader threads.
//
// A port whose device was never opened by SerialInitialise has no reader:
// starting it starts nothing, and bytes sent to it go nowhere, so the
// receive ring can be installed on its own.
#include "platform/serial_port.h"

namespace platform {

namespace {

constexpr int kPorts = 2;

struct Device {
    bool opened;
    ReceiveCallback callback;
};

Device Devices[kPorts];

bool KnownPort(int port) { return port >= 0 && port < kPorts; }

}  // namespace

void SerialStartReader(int port, ReceiveCallback callback) {
    if (!KnownPort(port) || !Devices[port].opened) return;
    Devices[port].callback = callback;
}

void SerialSendByte(int port, uint8_t byte) {
    if (!KnownPort(port) || !Devices[port].opened) return;
    static_cast<void>(byte);
}

void SerialStop(int port) {
    if (!KnownPort(port)) return;
    Devices[port] = Device{};
}

}  // namespace platform
