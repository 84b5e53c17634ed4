// SPDX-License-Identifier: GPL-3.0-or-later
// The receive ring and the transmitter of a serial port.
//
// The reader thread of platform/serial_port plays the UART interrupt: it is
// the only writer of a ring's head; the main flow is the only writer of its
// tail. Each index is stored with release order and read with acquire
// order, so no lock is needed and no reader sees 4,096.
//
// Beside the bytes the ring keeps arrival marks: where a read of the device
// began (the time it returned, UTC milliseconds) and where a new stream
// began (a new connection, a line opened again). A mark is published before
// the bytes it stands at, so the main flow always finds it in time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/serial_port.h"

namespace serial {

constexpr int kRingSize = 4096;
constexpr int kPortCount = 2;  // COM1 and COM2
constexpr uint8_t kLineErrorMask = 0x9E;  // overrun, parity, framing, break, FIFO error

// Each side's index on a cache line of its own: each is stored by its own
// thread, and on one line every store of one would take the line from the
// other.
constexpr size_t kCacheLine = 64;

struct ArrivalMark {
    uint32_t position;  // bytes stored before the one it stands at, counted from installation
    bool newStream;
    // The read came after the reader was held by a full ring: the bytes may
    // have waited in the device meanwhile, so the time since the read
    // before is no silence of the line.
    bool afterHold;
    int64_t arrivalMilliseconds;
};

struct Ring {
    uint8_t* buffer;      // kRingSize bytes from the heap while the driver is installed
    ArrivalMark* marks;   // kRingSize marks, allocated with the buffer: a mark stands at a byte
    // Written by the reader thread.
    alignas(kCacheLine) std::atomic<uint16_t> head;
    std::atomic<uint16_t> markHead;
    // Written by the main flow.
    alignas(kCacheLine) std::atomic<uint16_t> tail;
    std::atomic<uint16_t> markTail;
    // Set by the reader when a full ring stopped it, cleared by the main
    // flow as it wakes it.
    alignas(kCacheLine) std::atomic<bool> readerHeld;
    bool installed;
};

extern Ring ReceiveRing[kPortCount];

// Allocates the ring and starts the port's reader; false, with nothing
// started, when the ring cannot be had.
bool InstallReceiveDriver(int port);
int ReceiveDataWaiting(int port);  // 1 or 0
int TakeReceivedByte(int port);    // 0..255, or -1 when empty

// Waiting bytes that one read of the device brought, as many of them as lie
// in one piece of the ring: none (length 0) when the ring is empty. The
// first of them begins a new stream when `newStream` is set; `afterHold`
// is set on the run that begins the first read after the reader was held
// by a full ring (see ArrivalMark).
struct ReceivedRun {
    const uint8_t* bytes;
    size_t length;
    int64_t arrivalMilliseconds;  // when their read returned, UTC; 0 before any mark
    bool newStream;
    bool afterHold;
};
ReceivedRun PeekReceivedRun(int port);
// Takes the first `length` bytes of the run PeekReceivedRun showed.
void TakeReceivedRun(int port, size_t length);
void SendByte(int port, int byte);  // low 8 bits; waits until the device takes it
// Reader stopped, DTR and RTS dropped, ring released. A second call does nothing.
void RemoveReceiveDriver(int port);
bool ReceiveDriverInstalled(int port);

// Of the byte taken last: when its read of the device returned (UTC
// milliseconds; 0 before any mark).
int64_t LastTakenArrival(int port);

// The interrupt handler's work for what one read of the device brought:
// bytes with a line error are dropped, the others stored in order. Never
// overwrites an unread byte: returns how many bytes it dealt with, fewer
// than all when the ring is full.
size_t ReceiveBytes(int port, const platform::ReceivedBytes& received);

// One byte as the UART handed it over, stamped like the bytes before it.
// False when the ring is full and the byte was not stored.
bool ReceiveHandler(int port, uint8_t byte, uint8_t lineStatus);

void ResetReceiveDriver();

}  // namespace serial
