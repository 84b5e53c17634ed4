// The UART, its interrupt and the BIOS serial service, made of Linux parts.
//
// The device of COM1/COM2 comes from QUORVEN_COM1 / QUORVEN_COM2:
//   unset             /dev/ttyS0 / /dev/ttyS1
//   a path            serial device or pseudo-terminal, raw termios, the line
//                     settings of the initialisation byte; INPCK and PARMRK
//                     mark parity and framing errors and breaks; a line
//                     that goes away is looked for again under its name
//                     (a pseudo-terminal only through a link made anew,
//                     since its number passes to other programs)
//   tcp:HOST:PORT     KISS over TCP; reconnects in the background
//   replay:FILE       a raw capture played at the pace of the line settings,
//                     from half a second after the program first sends a
//                     FEND (a TNC hands out frames once it is in KISS mode,
//                     and the start-up drains what came before); bytes
//                     sent are taken and discarded
// A reader thread calls the receive handler for every byte with its line
// status, as the UART interrupt did.
//
// One header, two implementations of the device, chosen at link time:
// serial_port.cpp (termios, sockets, a reader thread per port) in
// quorven_platform_linux, and fake/fake_serial_port.cpp in
// quorven_platform_fake, an in-memory device for the unit tests. The line
// arithmetic and the device name (serial_line.cpp) are plain code that both
// share.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The device of a port (0 is COM1) as QUORVEN_COM1 / QUORVEN_COM2 name
// it, or /dev/ttyS0 / /dev/ttyS1 where the variable is unset or empty.
std::string SerialDeviceName(int port);

using ReceiveCallback = void (*)(int port, uint8_t byte, uint8_t lineStatus);

// Line status bits as the UART's line status register reported them.
constexpr uint8_t kLineDataReady = 0x01;
constexpr uint8_t kLineParityError = 0x04;
constexpr uint8_t kLineFramingError = 0x08;
constexpr uint8_t kLineBreak = 0x10;

// Applies the BIOS initialisation byte (baud, parity, stop bits, word
// length) to the port's device; the device is opened here. Returns "" when
// it is open, else the whole report of a device that cannot be opened, with
// its name and the system's reason and no line end ("Cannot open COM1
// device /dev/ttyS9: No such file or directory"); what follows is the
// caller's decision.
[[nodiscard]] std::string SerialInitialise(int port, uint8_t initByte);

// Starts the reader thread, which hands each byte to `callback`, and raises
// DTR and RTS where the device has them.
void SerialStartReader(int port, ReceiveCallback callback);

// Stops the reader (it has returned when this returns), drops DTR and RTS,
// closes the device.
void SerialStop(int port);

// Waits until the device has taken the byte. A device that is away (a
// dropped connection, an adapter pulled out) drops the byte instead of
// waiting for ever.
void SerialSendByte(int port, uint8_t byte);

// Characters per second on a line of the initialisation byte's settings:
// the baud rate over start bit, word length, parity bit and stop bits.
int SerialBytesPerSecond(uint8_t initByte);

// Undoes the line discipline's marking (PARMRK): a byte received with a
// parity or framing error arrives as FF 00 X, a break as FF 00 00, a real FF
// as FF FF. Fed each byte read from the device; true when a received byte is
// complete, with its line status.
struct MarkedByteParser {
    int stage;  // 0, 1 after FF, 2 after FF 00
};
bool ParseMarkedByte(MarkedByteParser& parser, uint8_t in, uint8_t& byte, uint8_t& lineStatus);

}  // namespace platform
