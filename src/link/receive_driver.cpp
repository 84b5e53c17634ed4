// The receive ring and the transmitter of COM1 and COM2.
//
// Indices run 0..4095 and wrap; the ring is empty when head equals tail, so
// at most 4,095 unread bytes can be told apart. There is no full test: a
// main flow that falls 4,096 or more bytes behind finds only the newest
// (arrived mod 4,096) bytes, and the frame assembly falls back into step at
// the next FEND, as it did behind the UART.
//
// A UART hands over bytes at the line's pace. The reader thread hands over
// what the kernel kept for it while it waited to run, thousands of bytes at
// once after a late wake-up, and such a burst would lap a main flow that is
// keeping up with the line. So a full ring holds the reader while the main
// flow is taking bytes (the kernel, the TCP window or the pseudo-terminal
// keep the rest meanwhile). Once the tail has stood still for
// kFullRingHold, the main flow is away (a prompt, the shell, a decode) and
// bytes overwrite the oldest as they did behind the UART, without holding
// again until the tail moves.
#include "link/receive_driver.h"

#include <chrono>
#include <new>
#include <thread>

#include "platform/idle.h"
#include "platform/serial_port.h"

namespace serial {

Ring ReceiveRing[kPortCount];

namespace {

constexpr uint16_t kIndexMask = kRingSize - 1;
constexpr auto kFullRingHold = std::chrono::milliseconds(50);
constexpr auto kFullRingLook = std::chrono::microseconds(20);
constexpr int kNoTail = -1;

// The tail at which a full ring last stopped holding the reader, per port.
int StandingTail[kPortCount] = {kNoTail, kNoTail};
// The tail as the reader last read it. It can only be behind the real one,
// so a ring that has room by it has room; the real tail, on the main flow's
// cache line, is read only when the ring looks full.
uint16_t KnownTail[kPortCount];

bool ServedPort(int port) { return port >= 0 && port < kPortCount; }

bool RingFull(int port, const Ring& ring, uint16_t head) {
    const uint16_t next = static_cast<uint16_t>((head + 1) & kIndexMask);
    if (next != KnownTail[port]) return false;
    KnownTail[port] = ring.tail.load(std::memory_order_acquire);
    return next == KnownTail[port];
}

void WaitForRoom(int port, const Ring& ring, uint16_t head) {
    if (!RingFull(port, ring, head)) return;
    const int tail = KnownTail[port];
    if (tail == StandingTail[port]) return;
    const auto giveUp = std::chrono::steady_clock::now() + kFullRingHold;
    while (RingFull(port, ring, head)) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            StandingTail[port] = tail;
            return;
        }
        std::this_thread::sleep_for(kFullRingLook);
    }
}

}  // namespace

bool InstallReceiveDriver(int port) {
    if (!ServedPort(port)) return true;
    Ring& ring = ReceiveRing[port];
    ring.head.store(0, std::memory_order_release);
    ring.tail.store(0, std::memory_order_release);
    StandingTail[port] = kNoTail;
    KnownTail[port] = 0;
    ring.buffer = new (std::nothrow) uint8_t[kRingSize];
    if (ring.buffer == nullptr) return false;
    ring.installed = true;
    platform::SerialStartReader(port, ReceiveHandler);
    return true;
}

// Runs on the reader thread, the interrupt of this program: it alone writes
// head, and stores the advanced, wrapped value in one release store, so the
// main flow never sees the cell before the byte is in it, nor an index of 4,096.
void ReceiveHandler(int port, uint8_t byte, uint8_t lineStatus) {
    if (!ServedPort(port)) return;
    Ring& ring = ReceiveRing[port];
    if (ring.buffer == nullptr) return;
    if ((lineStatus & kLineErrorMask) != 0) return;
    const uint16_t head = ring.head.load(std::memory_order_relaxed);
    WaitForRoom(port, ring, head);
    ring.buffer[head] = byte;
    ring.head.store(static_cast<uint16_t>((head + 1) & kIndexMask), std::memory_order_release);
    platform::IdleWake();
}

int ReceiveDataWaiting(int port) {
    if (!ServedPort(port)) return 0;
    const Ring& ring = ReceiveRing[port];
    if (ring.buffer == nullptr) return 0;
    return ring.head.load(std::memory_order_acquire) != ring.tail.load(std::memory_order_acquire) ? 1 : 0;
}

int TakeReceivedByte(int port) {
    if (!ServedPort(port)) return -1;
    Ring& ring = ReceiveRing[port];
    if (ring.buffer == nullptr) return -1;
    const uint16_t tail = ring.tail.load(std::memory_order_relaxed);
    if (ring.head.load(std::memory_order_acquire) == tail) return -1;
    const int byte = ring.buffer[tail];
    ring.tail.store(static_cast<uint16_t>((tail + 1) & kIndexMask), std::memory_order_release);
    return byte;
}

void SendByte(int port, int byte) {
    if (!ServedPort(port)) return;
    platform::SerialSendByte(port, static_cast<uint8_t>(byte & 0xFF));
}

// The reader is stopped before the buffer goes, as the IRQ was masked before
// the buffer was freed, so no byte is ever stored into released memory.
void RemoveReceiveDriver(int port) {
    if (!ServedPort(port)) return;
    Ring& ring = ReceiveRing[port];
    if (!ring.installed) return;
    platform::SerialStop(port);
    delete[] ring.buffer;
    ring.buffer = nullptr;
    ring.installed = false;
}

void ResetReceiveDriver() {
    for (int port = 0; port < kPortCount; ++port) {
        RemoveReceiveDriver(port);
        Ring& ring = ReceiveRing[port];
        ring.head.store(0);
        ring.tail.store(0);
    }
}

}  // namespace serial
