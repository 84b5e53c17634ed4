// SPDX-License-Identifier: GPL-3.0-or-later
// Sleeping while nothing waits: poll() on an eventfd that IdleWake() writes.
//
// IdleWake() runs in the serial reader thread after every stored byte, in
// the terminal's presenter thread after every queued key, and in the
// termination signal handler, so it touches only lock-free atomics
// and write(), and writes only while someone sleeps. A wake that comes
// between the caller's last look at its input and the start of the sleep is
// kept in `WakePending`, so the sleep that follows returns at once instead
// of missing the byte for a whole nap.
#include "platform/idle.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"
#include "platform/runtime.h"

namespace platform {

namespace {

std::atomic<int> WakeDescriptor{-1};
std::atomic<bool> Sleeping{false};
std::atomic<bool> WakePending{false};
std::once_flag WakeCreated;

void CreateWakeDescriptor() {
    WakeDescriptor.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

void DrainWakes(int descriptor) {
    uint64_t count;
    while (read(descriptor, &count, sizeof count) > 0) {
    }
}

}  // namespace

void IdleWait(int milliseconds) {
    std::call_once(WakeCreated, CreateWakeDescriptor);
    const int wake = WakeDescriptor.load();
    Sleeping.store(true);
    if (WakePending.exchange(false)) {
        Sleeping.store(false);
        return;
    }
    pollfd watched = {wake, POLLIN, 0};
    poll(&watched, wake >= 0 ? 1 : 0, milliseconds);  // an interrupted sleep is simply over
    Sleeping.store(false);
    if (wake >= 0) DrainWakes(wake);
}

void IdleWake() {
    WakePending.store(true);
    if (!Sleeping.load()) return;
    const int wake = WakeDescriptor.load();
    if (wake < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof one);
}

namespace {

// Between two clock reads the PC spun; here the processor is given away
// for a moment, which a clock of whole seconds cannot tell from spinning.
constexpr int kWaitNapMilliseconds = 10;

}  // namespace

void WaitSecondsFrom(uint32_t start, int32_t seconds) {
    for (;;) {
        ServiceWait();
        const int64_t waited = static_cast<int64_t>(CalendarSeconds()) - static_cast<int64_t>(start);
        if (waited >= seconds) return;
        IdleWait(kWaitNapMilliseconds);
    }
}

}  // namespace platform
