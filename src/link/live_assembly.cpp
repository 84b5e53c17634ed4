// SPDX-License-Identifier: GPL-3.0-or-later
// The live path, pushing the KISS de-framer a run of the ring at a time.
//
// Times are UTC milliseconds as the reader thread stamped each read of the
// device; the calendar clock (whole seconds) is read only while the ring is
// empty, so an idle line is seen silent between the limit and a second
// after it.
#include "link/live_assembly.h"

#include <algorithm>

#include "link/frame_assembly.h"
#include "link/receive_driver.h"
#include "platform/serial_port.h"

namespace serial {

int64_t SilenceLimitMilliseconds(platform::LineSettings settings) {
    return std::max<int64_t>(kSilenceLimitMilliseconds,
                             int64_t{kLongestKissFrame} * 1000 / platform::SerialBytesPerSecond(settings));
}

// A run's bytes came in one read, so one look at its arrival tells whether
// the line was silent before it; not after a full ring held the reader,
// when the bytes waited in the device for the main flow, not for the line.
int16_t AssembleLiveFrame(LiveAssembly& live) {
    const int64_t limit = SilenceLimitMilliseconds(live.opened.lineSettings);
    int16_t count = -1;
    const KissFrameHandler handler{StopAtFrame, &count};
    for (;;) {
        const ReceivedRun run = PeekReceivedRun(live.opened.port);
        if (run.length == 0) return -1;
        if (run.newStream) {
            // A frame the lost connection left open is not finished by the
            // bytes of the next one; the hunt starts at the new stream's
            // first byte.
            const bool hunting = live.deframer.state == DeframerState::kHunt;
            if (AbandonKissFrame(live.deframer)) ++live.abandoned;
            if (!hunting && live.tap != nullptr) live.tap->cut(live.tap->context, run.arrivalMilliseconds);
        } else if (KissFrameOpen(live.deframer) && !run.afterHold &&
                   run.arrivalMilliseconds - live.lastArrivalMs > limit) {
            AbandonKissFrame(live.deframer);
            ++live.abandoned;
            if (live.tap != nullptr) live.tap->cut(live.tap->context, run.arrivalMilliseconds);
        }
        live.lastArrivalMs = run.arrivalMilliseconds;
        const size_t taken = PushKissBytes(live.deframer, run.bytes, run.length, handler);
        if (live.tap != nullptr) live.tap->taken(live.tap->context, run.bytes, taken, run.arrivalMilliseconds);
        TakeReceivedRun(live.opened.port, taken);
        if (count >= 0) return count;
    }
}

bool AbandonSilentFrame(LiveAssembly& live, uint32_t nowSeconds) {
    if (!KissFrameOpen(live.deframer) ||
        int64_t{nowSeconds} * 1000 - live.lastArrivalMs <= SilenceLimitMilliseconds(live.opened.lineSettings)) {
        return false;
    }
    AbandonKissFrame(live.deframer);
    ++live.abandoned;
    if (live.tap != nullptr) live.tap->cut(live.tap->context, int64_t{nowSeconds} * 1000);
    return true;
}

}  // namespace serial
