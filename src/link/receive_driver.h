// The receive ring and the transmitter of a serial port.
//
// The reader thread of platform/serial_port plays the UART interrupt: it is
// the only writer of a ring's head; the main flow is the only writer of its
// tail. Each index is stored once per advance with release order and read
// with acquire order, so no lock is needed and no reader sees 4,096.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace serial {

constexpr int kRingSize = 4096;
constexpr int kPortCount = 2;  // COM1 and COM2
constexpr uint8_t kLineErrorMask = 0x9E;  // overrun, parity, framing, break, FIFO error

// Each index on a cache line of its own: both are stored for every byte,
// each by its own thread, and on one line every store of one would take
// the line from the other.
constexpr size_t kCacheLine = 64;

struct Ring {
    uint8_t* buffer;  // from the heap while the driver is installed
    alignas(kCacheLine) std::atomic<uint16_t> head;
    alignas(kCacheLine) std::atomic<uint16_t> tail;
    bool installed;
};

extern Ring ReceiveRing[kPortCount];

// Allocates the ring and starts the port's reader; false, with nothing
// started, when the ring cannot be had.
bool InstallReceiveDriver(int port);
int ReceiveDataWaiting(int port);  // 1 or 0
int TakeReceivedByte(int port);    // 0..255, or -1 when empty
void SendByte(int port, int byte);  // low 8 bits; waits until the device takes it
// Reader stopped, DTR and RTS dropped, ring released. A second call does nothing.
void RemoveReceiveDriver(int port);

// The interrupt handler's work for one received byte and its line status.
void ReceiveHandler(int port, uint8_t byte, uint8_t lineStatus);

void ResetReceiveDriver();

}  // namespace serial
