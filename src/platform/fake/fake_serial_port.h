// SPDX-License-Identifier: GPL-3.0-or-later
// The test stand-in for the devices of COM1 and COM2 (platform/serial_port.h):
// memory instead of a line. It records every byte the program sends, per
// port, and hands the bytes a test injects to the receive callback with the
// line status the test gives, as the reader thread does with what the
// device delivers. Ports are 0 (COM1) and 1 (COM2).
//
// As on the real devices: a port opens with SerialInitialise (unless the
// test made it fail), its reader runs from SerialStartReader to SerialStop,
// bytes sent to a port that is not open go nowhere, bytes that arrive while
// no reader runs are lost, and an injection into a full ring waits until
// the program takes bytes and wakes the reader (or the reader is stopped).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial_port.h"

namespace fake_serial {

// Every byte SerialSendByte took for the port while it was open, oldest
// first, since the last Reset or TakeSent.
std::vector<uint8_t> Sent(int port);

// The same, forgotten as it is returned.
std::vector<uint8_t> TakeSent(int port);

// Hands the bytes to the receive callback as one read of the device, on the
// calling thread, as the reader thread would: only while the port's reader
// runs, and SerialStop waits for a call in progress. Safe from any thread;
// from the thread that takes the bytes it must not fill the ring, or it
// waits for itself. False when no reader ran to take them all.
struct Chunk {
    std::vector<uint8_t> bytes;
    int64_t arrivalMilliseconds = 0;
    bool newStream = false;
    uint8_t lineStatus = platform::kLineDataReady;  // of every byte
};
bool InjectChunk(int port, const Chunk& chunk);
// One read of each byte, stamped like the last chunk injected.
bool Inject(int port, uint8_t byte, uint8_t lineStatus = platform::kLineDataReady);
bool Inject(int port, const std::vector<uint8_t>& bytes, uint8_t lineStatus = platform::kLineDataReady);

// How many times the program woke a reader that a full ring held.
int ReaderWakes(int port);

// Every SerialInitialise of the port fails from now on, with the report a
// device that cannot be opened gives: "Cannot open COMn device NAME:
// reason", NAME as platform::SerialDeviceName gives it. An empty reason
// lets it open again.
void FailInitialise(int port, const std::string& reason);

// The device goes away (false) or comes back (true), as its reader would
// publish it; an open port starts connected.
void SetConnected(int port, bool connected);

// The next SerialInitialise of the port opens it without a connection, as
// a TCP TNC that is not listening yet: the reader goes on trying.
void StartDisconnected(int port);

// The device's own buffer dropped `count` more bytes.
void LoseBytes(int port, uint64_t count);

// The port is open (initialised, not stopped since).
bool IsOpen(int port);

// The port's reader runs (SerialStartReader on an open port, no SerialStop
// since).
bool ReaderRunning(int port);

// The line settings of the port's last successful SerialInitialise, 0
// before any.
platform::LineSettings LineSettingsOf(int port);

// How many times SerialInitialise was called for the port.
int Initialisations(int port);

// Every port closed, nothing sent, no failure set.
void Reset();

}  // namespace fake_serial
