// SPDX-License-Identifier: GPL-3.0-or-later
// The UART, its interrupt and the BIOS serial service, made of Linux parts.
//
// The device of COM1/COM2 comes from QUORVEN_COM1 / QUORVEN_COM2:
//   unset             /dev/ttyS0 / /dev/ttyS1
//   a path            serial device or pseudo-terminal, raw termios, the line
//                     settings of the initialisation byte; INPCK and PARMRK
//                     mark parity and framing errors and breaks; held
//                     exclusively (TIOCEXCL and an advisory lock), and left
//                     with its own settings back once the output has gone
//                     out; a line that goes away is looked for again under
//                     its name (a pseudo-terminal only through a link made
//                     anew, since its number passes to other programs)
//   tcp:HOST:PORT     KISS over TCP; reconnects in the background; PORT is
//                     a number 1..65535 and HOST must resolve
//   replay:FILE       a raw capture played at the pace of the line settings,
//                     from half a second after the program first sends a
//                     FEND (a TNC hands out frames once it is in KISS mode,
//                     and the start-up drains what came before); bytes
//                     sent are taken and discarded
//   kiss:DEVICE       any of the above with a TNC that is in KISS mode
//                     already: the start-up sends no commands (a replay
//                     plays from the start)
// A reader thread hands the receive handler what each read of the device
// brought, stamped with the time the read returned. When the handler takes
// only part (the ring is full), the reader reads nothing more from the
// device until the main flow wakes it: the kernel, the TCP window or the
// pseudo-terminal hold the bytes meanwhile, so none is lost.
//
// One header, two implementations of the device, chosen at link time:
// serial_port.cpp (termios, sockets, a reader thread per port) in
// quorven_platform_devices, and fake/fake_serial_port.cpp in
// quorven_platform_fake, an in-memory device for the unit tests. The line
// arithmetic and the device name (serial_line.cpp) are plain code that both
// share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The device of a port (0 is COM1) as QUORVEN_COM1 / QUORVEN_COM2 name
// it, without a "kiss:" in front, or /dev/ttyS0 / /dev/ttyS1 where the
// variable is unset or empty. A device named with NameSerialDevice takes
// the variable's place.
std::string SerialDeviceName(int port);

// The port's device in any form the variable takes, named on the command
// line; "" gives the variable its say again.
void NameSerialDevice(int port, const std::string& configured);

// The variable of the port (or the device named) begins with "kiss:": its
// TNC is in KISS mode already.
bool SerialDeviceKissOnly(int port);

// What one read of the device brought.
struct ReceivedBytes {
    const uint8_t* bytes;
    const uint8_t* lineStatus;  // the status of each byte, or nullptr: all came whole
    size_t count;
    int64_t arrivalMilliseconds;  // UTC, when the read returned
    bool newStream;  // the first bytes of a new connection or of a line opened again
};

// Runs on the reader thread. Returns how many of the bytes it dealt with;
// fewer than all when the ring is full, and the reader then offers the rest
// (no longer a new stream) once SerialWakeReader is called, or looks again
// after a while on its own.
using ReceiveCallback = size_t (*)(int port, const ReceivedBytes& received);

// Line status bits as the UART's line status register reported them.
constexpr uint8_t kLineDataReady = 0x01;
constexpr uint8_t kLineParityError = 0x04;
constexpr uint8_t kLineFramingError = 0x08;
constexpr uint8_t kLineBreak = 0x10;

// The line settings of a port: the BIOS initialisation byte (baud code,
// parity, stop bits, word length) in bits 0-7, and in bits 8-10 a rate the
// BIOS had no code for, which then stands in place of the byte's baud code
// (kFastRates; 0 for none).
using LineSettings = uint16_t;
constexpr int kFastRateShift = 8;
constexpr int kFastRates[] = {19200, 38400, 57600, 115200, 230400};
constexpr int kFastRateCount = sizeof kFastRates / sizeof kFastRates[0];

// The line's baud rate: one of the BIOS's eight (110 to 9600) or of
// kFastRates.
int SerialBaudRate(LineSettings settings);

// Applies the line settings to the port's device; the device is opened
// here. Returns "" when
// it is open, else the whole report of a device that cannot be opened, with
// its name and the system's reason and no line end ("Cannot open COM1
// device /dev/ttyS9: No such file or directory"); what follows is the
// caller's decision.
[[nodiscard]] std::string SerialInitialise(int port, LineSettings settings);

// Starts the reader thread, which hands what it reads to `callback`, and raises
// DTR and RTS where the device has them.
void SerialStartReader(int port, ReceiveCallback callback);

// The main flow has made room in the ring: a reader held by a full ring
// reads on. Cheap enough for the main flow, which calls it only when the
// reader said it is held.
void SerialWakeReader(int port);

// A way out is coming: the reader reads nothing more from the device, hands
// the ring what it has read (as the main flow makes room) and ends.
// SerialReaderFinished says when it has; a port without a reader has.
void SerialFinishReading(int port);
bool SerialReaderFinished(int port);

// Stops the reader (it has returned when this returns), lets the output
// drain, drops DTR and RTS, puts back the line's own settings, closes the
// device.
void SerialStop(int port);

// The device as its reader last published it; safe from any thread.
struct SerialLinkState {
    bool open;             // SerialInitialise opened the port, and no stop since
    bool connected;        // the line is there, the connection made
    uint32_t connections;  // times the device was opened or connected
    uint32_t losses;       // times it went away
    uint64_t bytesLost;    // dropped by the device's own buffer (its overrun counters)
};
SerialLinkState SerialLinkStatus(int port);

// Waits until the device has taken the byte. A device that is away (a
// dropped connection, an adapter pulled out) drops the byte instead of
// waiting for ever.
void SerialSendByte(int port, uint8_t byte);

// Characters per second on a line of these settings: the baud rate over
// start bit, word length, parity bit and stop bits.
int SerialBytesPerSecond(LineSettings settings);

// Undoes the line discipline's marking (PARMRK): a byte received with a
// parity or framing error arrives as FF 00 X, a break as FF 00 00, a real FF
// as FF FF. Fed each byte read from the device; true when a received byte is
// complete, with its line status.
struct MarkedByteParser {
    int stage;  // 0, 1 after FF, 2 after FF 00
};
bool ParseMarkedByte(MarkedByteParser& parser, uint8_t in, uint8_t& byte, uint8_t& lineStatus);

}  // namespace platform
