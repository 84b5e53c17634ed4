// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory serial device of the tests.
//
// Each port has two locks: `reader` is held while injected bytes are
// handed to the callback and while the reader is stopped, so SerialStop
// returns only once no callback runs, as the real SerialStop joins its
// thread; `sent` guards the record of sent bytes. A callback that sends
// (a test's TNC answering) takes only the second, so neither waits for
// itself. An injection held by a full ring lets go of `reader` while it
// waits for the wake-up, so a stop is never kept waiting by it.
#include "platform/fake/fake_serial_port.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr int kPorts = 2;
// A held injection looks again by itself after this, as the real reader does.
constexpr auto kHeldLook = std::chrono::milliseconds(50);

struct FakePort {
    std::mutex reader;
    platform::ReceiveCallback callback = nullptr;  // set while the reader runs
    std::condition_variable woken;                 // with `reader`: a wake-up or a stop
    int wakes = 0;
    std::mutex sent;
    std::vector<uint8_t> sentBytes;
    std::atomic<bool> open{false};
    platform::LineSettings lineSettings = 0;
    int initialisations = 0;
    std::string failure;  // the reason every SerialInitialise fails with
    bool startDisconnected = false;
    int64_t lastArrival = 0;
    std::atomic<bool> connected{false};
    std::atomic<uint32_t> connections{0};
    std::atomic<uint32_t> losses{0};
    std::atomic<uint64_t> bytesLost{0};
};

FakePort Ports[kPorts];

bool KnownPort(int port) { return port >= 0 && port < kPorts; }

}  // namespace

namespace fake_serial {

std::vector<uint8_t> Sent(int port) {
    if (!KnownPort(port)) return {};
    std::lock_guard<std::mutex> guard(Ports[port].sent);
    return Ports[port].sentBytes;
}

std::vector<uint8_t> TakeSent(int port) {
    if (!KnownPort(port)) return {};
    std::lock_guard<std::mutex> guard(Ports[port].sent);
    std::vector<uint8_t> taken;
    taken.swap(Ports[port].sentBytes);
    return taken;
}

bool InjectChunk(int port, const Chunk& chunk) {
    if (!KnownPort(port)) return false;
    FakePort& fake = Ports[port];
    const std::vector<uint8_t> status(chunk.bytes.size(), chunk.lineStatus);
    platform::ReceivedBytes received{chunk.bytes.data(), status.data(), chunk.bytes.size(),
                                     chunk.arrivalMilliseconds, chunk.newStream};
    std::unique_lock<std::mutex> guard(fake.reader);
    fake.lastArrival = chunk.arrivalMilliseconds;
    for (;;) {
        if (fake.callback == nullptr) return false;
        const int wakes = fake.wakes;
        const size_t dealt = fake.callback(port, received);
        if (dealt >= received.count) return true;
        received.bytes += dealt;
        received.lineStatus += dealt;
        received.count -= dealt;
        received.newStream = false;
        fake.woken.wait_for(guard, kHeldLook, [&fake, wakes] { return fake.wakes != wakes || fake.callback == nullptr; });
    }
}

bool Inject(int port, uint8_t byte, uint8_t lineStatus) {
    if (!KnownPort(port)) return false;
    return InjectChunk(port, Chunk{{byte}, Ports[port].lastArrival, false, lineStatus});
}

bool Inject(int port, const std::vector<uint8_t>& bytes, uint8_t lineStatus) {
    bool taken = true;
    for (const uint8_t byte : bytes) taken = Inject(port, byte, lineStatus) && taken;
    return taken;
}

int ReaderWakes(int port) {
    if (!KnownPort(port)) return 0;
    std::lock_guard<std::mutex> guard(Ports[port].reader);
    return Ports[port].wakes;
}

void FailInitialise(int port, const std::string& reason) {
    if (KnownPort(port)) Ports[port].failure = reason;
}

void SetConnected(int port, bool connected) {
    if (!KnownPort(port)) return;
    FakePort& fake = Ports[port];
    if (fake.connected.exchange(connected) == connected) return;
    (connected ? fake.connections : fake.losses).fetch_add(1);
}

void StartDisconnected(int port) {
    if (KnownPort(port)) Ports[port].startDisconnected = true;
}

void LoseBytes(int port, uint64_t count) {
    if (KnownPort(port)) Ports[port].bytesLost.fetch_add(count);
}

bool IsOpen(int port) { return KnownPort(port) && Ports[port].open.load(); }

bool ReaderRunning(int port) {
    if (!KnownPort(port)) return false;
    std::lock_guard<std::mutex> guard(Ports[port].reader);
    return Ports[port].callback != nullptr;
}

platform::LineSettings LineSettingsOf(int port) { return KnownPort(port) ? Ports[port].lineSettings : 0; }

int Initialisations(int port) { return KnownPort(port) ? Ports[port].initialisations : 0; }

void Reset() {
    for (int port = 0; port < kPorts; ++port) {
        platform::SerialStop(port);
        FakePort& fake = Ports[port];
        fake.lineSettings = 0;
        fake.initialisations = 0;
        fake.failure.clear();
        fake.startDisconnected = false;
        fake.connections.store(0);
        fake.losses.store(0);
        fake.bytesLost.store(0);
        {
            std::lock_guard<std::mutex> guard(fake.reader);
            fake.wakes = 0;
            fake.lastArrival = 0;
        }
        std::lock_guard<std::mutex> guard(fake.sent);
        fake.sentBytes.clear();
    }
}

}  // namespace fake_serial

namespace platform {

std::string SerialInitialise(int port, LineSettings lineSettings) {
    if (!KnownPort(port)) return "";
    SerialStop(port);
    FakePort& fake = Ports[port];
    ++fake.initialisations;
    if (!fake.failure.empty()) {
        return "Cannot open COM" + std::to_string(port + 1) + " device " + SerialDeviceName(port) + ": " +
               fake.failure;
    }
    fake.open.store(true);
    fake.lineSettings = lineSettings;
    const bool connected = !fake.startDisconnected;
    fake.startDisconnected = false;
    fake.connections.store(connected ? 1 : 0);
    fake.losses.store(0);
    fake.bytesLost.store(0);
    fake.connected.store(connected);
    return "";
}

void SerialStartReader(int port, ReceiveCallback callback) {
    if (!KnownPort(port)) return;
    FakePort& fake = Ports[port];
    std::lock_guard<std::mutex> guard(fake.reader);
    if (!fake.open.load() || fake.callback != nullptr) return;
    fake.callback = callback;
}

// Injected bytes are handed over in the injecting call: nothing is held.
void SerialFinishReading(int /*port*/) {}

bool SerialReaderFinished(int /*port*/) { return true; }

void SerialWakeReader(int port) {
    if (!KnownPort(port)) return;
    FakePort& fake = Ports[port];
    // An injection in the callback holds `reader` and lets go of it only
    // to wait, having noted the count before the call: a wake-up that comes
    // meanwhile is waited for here and then counts.
    std::lock_guard<std::mutex> guard(fake.reader);
    ++fake.wakes;
    fake.woken.notify_all();
}

void SerialStop(int port) {
    if (!KnownPort(port)) return;
    FakePort& fake = Ports[port];
    std::lock_guard<std::mutex> guard(fake.reader);
    fake.callback = nullptr;
    fake.open.store(false);
    fake.connected.store(false);
    fake.woken.notify_all();
}

SerialLinkState SerialLinkStatus(int port) {
    if (!KnownPort(port)) return SerialLinkState{};
    const FakePort& fake = Ports[port];
    return SerialLinkState{fake.open.load(), fake.connected.load(), fake.connections.load(), fake.losses.load(),
                           fake.bytesLost.load()};
}

void SerialSendByte(int port, uint8_t byte) {
    if (!KnownPort(port)) return;
    FakePort& fake = Ports[port];
    if (!fake.open.load()) return;
    std::lock_guard<std::mutex> guard(fake.sent);
    fake.sentBytes.push_back(byte);
}

}  // namespace platform
