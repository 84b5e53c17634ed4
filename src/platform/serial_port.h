// The UART, its interrupt and the BIOS serial service, made of Linux parts.
//
// The device of COM1/COM2 comes from QUORVEN_COM1 / QUORVEN_COM2:
//   unset             /dev/ttyS0 / /dev/ttyS1
//   a path            serial device or pseudo-terminal, raw termios, the line
//                     settings of the initialisation byte; INPCK and PARMRK
//                     mark parity and framing errors and breaks
//   tcp:HOST:PORT     KISS over TCP; reconnects in the background
//   replay:FILE       a raw capture played at the pace of the line settings
// A reader thread calls the receive handler for every byte with its line
// status, as the UART interrupt did.
#pragma once

#include <cstdint>

namespace platform {

using ReceiveCallback = void (*)(int port, uint8_t byte, uint8_t lineStatus);

// Applies the BIOS initialisation byte (baud, parity, stop bits, word
// length) to the port's device; the device is opened here. A device that
// cannot be opened is fatal, with its name and the system's reason.
void SerialInitialise(int port, uint8_t initByte);

// Starts the reader thread, which hands each byte to `callback`, and raises
// DTR and RTS where the device has them.
void SerialStartReader(int port, ReceiveCallback callback);

// Stops the reader (it has returned when this returns), drops DTR and RTS,
// closes the device.
void SerialStop(int port);

// Waits until the device has taken the byte.
void SerialSendByte(int port, uint8_t byte);

}  // namespace platform
