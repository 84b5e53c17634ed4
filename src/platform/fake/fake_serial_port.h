// The test stand-in for the devices of COM1 and COM2 (platform/serial_port.h):
// memory instead of a line. It records every byte the program sends, per
// port, and hands the bytes a test injects to the receive callback with the
// line status the test gives, as the reader thread does with what the
// device delivers. Ports are 0 (COM1) and 1 (COM2).
//
// As on the real devices: a port opens with SerialInitialise (unless the
// test made it fail), its reader runs from SerialStartReader to SerialStop,
// bytes sent to a port that is not open go nowhere, and bytes that arrive
// while no reader runs are lost.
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

// Calls the receive callback with each byte and the line status, on the
// calling thread, as the reader thread would: only while the port's reader
// runs, and SerialStop waits for a call in progress. Safe from any thread.
// False when no reader ran to take the bytes.
bool Inject(int port, uint8_t byte, uint8_t lineStatus = platform::kLineDataReady);
bool Inject(int port, const std::vector<uint8_t>& bytes, uint8_t lineStatus = platform::kLineDataReady);

// Every SerialInitialise of the port fails from now on, with the report a
// device that cannot be opened gives: "Cannot open COMn device NAME:
// reason", NAME as platform::SerialDeviceName gives it. An empty reason
// lets it open again.
void FailInitialise(int port, const std::string& reason);

// The port is open (initialised, not stopped since).
bool IsOpen(int port);

// The port's reader runs (SerialStartReader on an open port, no SerialStop
// since).
bool ReaderRunning(int port);

// The initialisation byte of the port's last successful SerialInitialise,
// 0 before any.
uint8_t InitByte(int port);

// How many times SerialInitialise was called for the port.
int Initialisations(int port);

// Every port closed, nothing sent, no failure set.
void Reset();

}  // namespace fake_serial
