// The in-memory serial device of the tests.
//
// Each port has two locks: `reader` is held while an injected byte is
// handed to the callback and while the reader is stopped, so SerialStop
// returns only once no callback runs, as the real SerialStop joins its
// thread; `sent` guards the record of sent bytes. A callback that sends
// (a test's TNC answering) takes only the second, so neither waits for
// itself.
#include "platform/fake/fake_serial_port.h"

#include <atomic>
#include <mutex>

namespace {

constexpr int kPorts = 2;

struct FakePort {
    std::mutex reader;
    platform::ReceiveCallback callback = nullptr;  // set while the reader runs
    std::mutex sent;
    std::vector<uint8_t> sentBytes;
    std::atomic<bool> open{false};
    uint8_t initByte = 0;
    int initialisations = 0;
    std::string failure;  // the reason every SerialInitialise fails with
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

bool Inject(int port, uint8_t byte, uint8_t lineStatus) {
    if (!KnownPort(port)) return false;
    FakePort& fake = Ports[port];
    std::lock_guard<std::mutex> guard(fake.reader);
    if (fake.callback == nullptr) return false;
    fake.callback(port, byte, lineStatus);
    return true;
}

bool Inject(int port, const std::vector<uint8_t>& bytes, uint8_t lineStatus) {
    bool taken = true;
    for (const uint8_t byte : bytes) taken = Inject(port, byte, lineStatus) && taken;
    return taken;
}

void FailInitialise(int port, const std::string& reason) {
    if (KnownPort(port)) Ports[port].failure = reason;
}

bool IsOpen(int port) { return KnownPort(port) && Ports[port].open.load(); }

bool ReaderRunning(int port) {
    if (!KnownPort(port)) return false;
    std::lock_guard<std::mutex> guard(Ports[port].reader);
    return Ports[port].callback != nullptr;
}

uint8_t InitByte(int port) { return KnownPort(port) ? Ports[port].initByte : 0; }

int Initialisations(int port) { return KnownPort(port) ? Ports[port].initialisations : 0; }

void Reset() {
    for (int port = 0; port < kPorts; ++port) {
        platform::SerialStop(port);
        FakePort& fake = Ports[port];
        fake.initByte = 0;
        fake.initialisations = 0;
        fake.failure.clear();
        std::lock_guard<std::mutex> guard(fake.sent);
        fake.sentBytes.clear();
    }
}

}  // namespace fake_serial

namespace platform {

std::string SerialInitialise(int port, uint8_t initByte) {
    if (!KnownPort(port)) return "";
    SerialStop(port);
    FakePort& fake = Ports[port];
    ++fake.initialisations;
    if (!fake.failure.empty()) {
        return "Cannot open COM" + std::to_string(port + 1) + " device " + SerialDeviceName(port) + ": " +
               fake.failure;
    }
    fake.open.store(true);
    fake.initByte = initByte;
    return "";
}

void SerialStartReader(int port, ReceiveCallback callback) {
    if (!KnownPort(port)) return;
    FakePort& fake = Ports[port];
    std::lock_guard<std::mutex> guard(fake.reader);
    if (!fake.open.load() || fake.callback != nullptr) return;
    fake.callback = callback;
}

void SerialStop(int port) {
    if (!KnownPort(port)) return;
    FakePort& fake = Ports[port];
    std::lock_guard<std::mutex> guard(fake.reader);
    fake.callback = nullptr;
    fake.open.store(false);
}

void SerialSendByte(int port, uint8_t byte) {
    if (!KnownPort(port)) return;
    FakePort& fake = Ports[port];
    if (!fake.open.load()) return;
    std::lock_guard<std::mutex> guard(fake.sent);
    fake.sentBytes.push_back(byte);
}

}  // namespace platform
