// SPDX-License-Identifier: GPL-3.0-or-later
// The receive ring and the transmitter of COM1 and COM2.
//
// Indices run 0..4095 and wrap; the ring is empty when head equals tail, so
// at most 4,095 unread bytes can be told apart. The UART's handler stored
// every byte and, behind a main flow 4,096 bytes late, overwrote the oldest.
// Here every device has something that holds bytes for us (the kernel's
// buffer of a line, the TCP window, the far end of a pseudo-terminal, the
// replayed file), so a full ring stops the reader instead: it reads nothing
// more until the main flow has taken bytes and woken it. No unread byte is
// ever overwritten, however long the main flow is away.
//
// Each side keeps the other's index as it last read it. That copy can only
// be behind the real one, so a ring that has room or bytes by it has them;
// the other side's cache line is read only when the copy says no.
#include "link/receive_driver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/idle.h"

namespace serial {

Ring ReceiveRing[kPortCount];

namespace {

constexpr uint16_t kIndexMask = kRingSize - 1;
// A held reader is woken once the main flow has taken this much, so it
// stores a run of bytes per wake-up rather than one.
constexpr int kWakeWhenUnread = kRingSize / 2;

// Touched by the reader thread only.
struct alignas(kCacheLine) StoringSide {
    uint16_t knownTail;
    uint32_t stored;  // bytes stored since installation
    bool marked;      // a mark has been made; markedArrival is its time
    int64_t markedArrival;
    bool newStreamPending;  // a new stream began and its first byte is still to come
    bool holdPending;       // the ring held the reader, and no later read has been marked
};

// Touched by the main flow only.
struct alignas(kCacheLine) TakingSide {
    uint16_t knownHead;
    uint16_t knownMarkHead;
    uint16_t markCursor;  // the next mark to reach
    uint32_t taken;       // bytes taken since installation
    int64_t arrival;
    bool streamBegan;  // some byte began a stream: the one at streamBeganAt
    uint32_t streamBeganAt;
    bool holdEnded;  // the mark reached last came after a hold: at the byte holdEndedAt
    uint32_t holdEndedAt;
};

StoringSide Storing[kPortCount];
TakingSide Taking[kPortCount];

bool ServedPort(int port) { return port >= 0 && port < kPortCount; }

uint16_t Advanced(uint16_t index) { return static_cast<uint16_t>((index + 1) & kIndexMask); }

bool HasRoom(const Ring& ring, StoringSide& side, uint16_t head) {
    if (Advanced(head) != side.knownTail) return true;
    side.knownTail = ring.tail.load(std::memory_order_acquire);
    return Advanced(head) != side.knownTail;
}

// The main flow may take bytes between the reader's last look and its
// saying it is held, without seeing that it is. So the reader says it
// first and looks once more; whichever side moves second sees the other.
bool HoldReader(Ring& ring, StoringSide& side, uint16_t head) {
    ring.readerHeld.store(true, std::memory_order_seq_cst);
    side.knownTail = ring.tail.load(std::memory_order_seq_cst);
    if (Advanced(head) == side.knownTail) return true;
    ring.readerHeld.store(false, std::memory_order_relaxed);
    return false;
}

void WakeHeldReader(int port, Ring& ring) {
    ring.readerHeld.store(false, std::memory_order_relaxed);
    platform::SerialWakeReader(port);
}

// A mark stands at the byte it marks and is reached when that byte is
// taken, so there are never more marks waiting than unread bytes: while
// the ring has room for a byte, the marks have room for its mark.
void ReachMark(Ring& ring, TakingSide& side) {
    const ArrivalMark& mark = ring.marks[side.markCursor];
    side.arrival = mark.arrivalMilliseconds;
    if (mark.newStream) {
        side.streamBegan = true;
        side.streamBeganAt = side.taken;
    }
    side.holdEnded = mark.afterHold;
    side.holdEndedAt = side.taken;
    side.markCursor = Advanced(side.markCursor);
}

void ResetSides(int port) {
    Storing[port] = StoringSide{};
    Taking[port] = TakingSide{};
}

}  // namespace

bool InstallReceiveDriver(int port) {
    if (!ServedPort(port)) return true;
    Ring& ring = ReceiveRing[port];
    ring.head.store(0, std::memory_order_release);
    ring.markHead.store(0, std::memory_order_release);
    ring.tail.store(0, std::memory_order_release);
    ring.readerHeld.store(false, std::memory_order_release);
    ResetSides(port);
    ring.buffer = new (std::nothrow) uint8_t[kRingSize];
    ring.marks = new (std::nothrow) ArrivalMark[kRingSize];
    if (ring.buffer == nullptr || ring.marks == nullptr) {
        delete[] ring.buffer;
        delete[] ring.marks;
        ring.buffer = nullptr;
        ring.marks = nullptr;
        return false;
    }
    ring.installed = true;
    platform::SerialStartReader(port, ReceiveBytes);
    return true;
}

// Runs on the reader thread, the interrupt of this program. Each mark is
// published before the bytes it stands at, and the head once for the run
// stored, in one release store of the advanced, wrapped value, so the main
// flow never sees a cell before its byte is in it, nor an index of 4,096.
size_t ReceiveBytes(int port, const platform::ReceivedBytes& received) {
    // Without a ring the bytes have nowhere to go, as without a handler.
    if (!ServedPort(port)) return received.count;
    Ring& ring = ReceiveRing[port];
    if (ring.buffer == nullptr) return received.count;
    StoringSide& side = Storing[port];
    if (received.newStream) side.newStreamPending = true;
    uint16_t head = ring.head.load(std::memory_order_relaxed);
    size_t dealt = 0;
    for (; dealt < received.count; ++dealt) {
        if (received.lineStatus != nullptr && (received.lineStatus[dealt] & kLineErrorMask) != 0) continue;
        if (!HasRoom(ring, side, head)) {
            ring.head.store(head, std::memory_order_release);
            if (HoldReader(ring, side, head)) {
                side.holdPending = true;
                break;
            }
        }
        if (side.newStreamPending || !side.marked || side.markedArrival != received.arrivalMilliseconds) {
            // The rest of the read that was held keeps its own time; the
            // next read is the one that comes after the hold.
            const bool afterHold = side.holdPending && side.marked && side.markedArrival != received.arrivalMilliseconds;
            if (afterHold) side.holdPending = false;
            const uint16_t markHead = ring.markHead.load(std::memory_order_relaxed);
            ring.marks[markHead] =
                ArrivalMark{side.stored, side.newStreamPending, afterHold, received.arrivalMilliseconds};
            ring.markHead.store(Advanced(markHead), std::memory_order_release);
            side.marked = true;
            side.markedArrival = received.arrivalMilliseconds;
            side.newStreamPending = false;
        }
        // Without line errors to drop, the rest of the read goes in with
        // this byte as far as the ring has room before its end, in one
        // copy: the mark above stands for all of it.
        size_t run = 1;
        if (received.lineStatus == nullptr) {
            const size_t room = static_cast<size_t>((side.knownTail - head - 1) & kIndexMask);
            run = std::min({received.count - dealt, room, static_cast<size_t>(kRingSize - head)});
        }
        std::memcpy(ring.buffer + head, received.bytes + dealt, run);
        head = static_cast<uint16_t>((head + run) & kIndexMask);
        side.stored += static_cast<uint32_t>(run);
        dealt += run - 1;
    }
    ring.head.store(head, std::memory_order_release);
    platform::IdleWake();
    return dealt;
}

bool ReceiveHandler(int port, uint8_t byte, uint8_t lineStatus) {
    const int64_t arrival = ServedPort(port) ? Storing[port].markedArrival : 0;
    return ReceiveBytes(port, platform::ReceivedBytes{&byte, &lineStatus, 1, arrival, false}) == 1;
}

int ReceiveDataWaiting(int port) {
    if (!ServedPort(port)) return 0;
    Ring& ring = ReceiveRing[port];
    if (ring.buffer == nullptr) return 0;
    if (ring.head.load(std::memory_order_acquire) != ring.tail.load(std::memory_order_relaxed)) return 1;
    if (ring.readerHeld.load(std::memory_order_relaxed)) WakeHeldReader(port, ring);
    return 0;
}

ReceivedRun PeekReceivedRun(int port) {
    if (!ServedPort(port)) return ReceivedRun{};
    Ring& ring = ReceiveRing[port];
    if (ring.buffer == nullptr) return ReceivedRun{};
    TakingSide& side = Taking[port];
    const uint16_t tail = ring.tail.load(std::memory_order_relaxed);
    if (tail == side.knownHead) {
        side.knownHead = ring.head.load(std::memory_order_acquire);
        side.knownMarkHead = ring.markHead.load(std::memory_order_acquire);
        if (tail == side.knownHead) {
            // An empty ring and a held reader: a wake-up the reader's last
            // look and ours crossed. Never leave it waiting for room it has.
            if (ring.readerHeld.load(std::memory_order_relaxed)) WakeHeldReader(port, ring);
            return ReceivedRun{};
        }
    }
    if (side.markCursor != side.knownMarkHead && ring.marks[side.markCursor].position == side.taken) {
        ReachMark(ring, side);
    }
    // The run ends where the ring wraps, at the bytes seen stored, or at
    // the next mark, whose bytes came in another read.
    size_t length = std::min<size_t>((side.knownHead - tail) & kIndexMask, kRingSize - tail);
    if (side.markCursor != side.knownMarkHead) {
        length = std::min<size_t>(length, ring.marks[side.markCursor].position - side.taken);
    }
    return ReceivedRun{ring.buffer + tail, length, side.arrival, side.streamBegan && side.streamBeganAt == side.taken,
                       side.holdEnded && side.holdEndedAt == side.taken};
}

void TakeReceivedRun(int port, size_t length) {
    if (!ServedPort(port) || length == 0) return;
    Ring& ring = ReceiveRing[port];
    if (ring.buffer == nullptr) return;
    TakingSide& side = Taking[port];
    side.taken += static_cast<uint32_t>(length);
    const uint16_t next = static_cast<uint16_t>((ring.tail.load(std::memory_order_relaxed) + length) & kIndexMask);
    ring.tail.store(next, std::memory_order_release);
    if (ring.readerHeld.load(std::memory_order_relaxed) &&
        ((side.knownHead - next) & kIndexMask) <= kWakeWhenUnread) {
        WakeHeldReader(port, ring);
    }
}

int TakeReceivedByte(int port) {
    const ReceivedRun run = PeekReceivedRun(port);
    if (run.length == 0) return -1;
    const int byte = run.bytes[0];
    TakeReceivedRun(port, 1);
    return byte;
}

int64_t LastTakenArrival(int port) { return ServedPort(port) ? Taking[port].arrival : 0; }

void SendByte(int port, int byte) {
    if (!ServedPort(port)) return;
    platform::SerialSendByte(port, static_cast<uint8_t>(byte & 0xFF));
}

bool ReceiveDriverInstalled(int port) { return ServedPort(port) && ReceiveRing[port].installed; }

// The reader is stopped before the buffer goes, as the IRQ was masked before
// the buffer was freed, so no byte is ever stored into released memory. A
// reader held by a full ring is woken by the stop itself.
void RemoveReceiveDriver(int port) {
    if (!ServedPort(port)) return;
    Ring& ring = ReceiveRing[port];
    if (!ring.installed) return;
    platform::SerialStop(port);
    delete[] ring.buffer;
    delete[] ring.marks;
    ring.buffer = nullptr;
    ring.marks = nullptr;
    ring.installed = false;
}

void ResetReceiveDriver() {
    for (int port = 0; port < kPortCount; ++port) {
        RemoveReceiveDriver(port);
        Ring& ring = ReceiveRing[port];
        ring.head.store(0);
        ring.markHead.store(0);
        ring.tail.store(0);
        ring.readerHeld.store(false);
        ResetSides(port);
    }
}

}  // namespace serial
