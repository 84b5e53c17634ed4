// SPDX-License-Identifier: GPL-3.0-or-later
// The live path and the file reader, each pushing the KISS de-framer.
//
// Times are UTC milliseconds as the reader thread stamped each read of the
// device; the calendar clock (whole seconds) is read only while the ring is
// empty, so an idle line is seen silent between the limit and a second
// after it.
#include "link/frame_assembly.h"

#include <algorithm>

#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "platform/runtime.h"
#include "platform/serial_port.h"

namespace serial {

namespace {

bool StopAtFrame(void* context, const KissFrame& frame) {
    if (!frame.deliverable) return false;
    *static_cast<int16_t*>(context) = static_cast<int16_t>(frame.count);
    return true;
}

struct FileFrame {
    int16_t count;
    const CandidateSink* sink;
};

bool TakeFileFrame(void* context, const KissFrame& frame) {
    auto& found = *static_cast<FileFrame*>(context);
    if (found.sink != nullptr) found.sink->closed(found.sink->context, frame);
    return StopAtFrame(&found.count, frame);
}

}  // namespace

int64_t SilenceLimitMilliseconds(platform::LineSettings settings) {
    return std::max<int64_t>(kSilenceLimitMilliseconds,
                             int64_t{kLongestKissFrame} * 1000 / platform::SerialBytesPerSecond(settings));
}

// A run's bytes came in one read, so one look at its arrival tells whether
// the line was silent before it; not after a full ring held the reader,
// when the bytes waited in the device for the main flow, not for the line.
int16_t AssembleLiveFrame(LiveAssembly& live) {
    const int64_t limit = SilenceLimitMilliseconds(live.lineSettings);
    int16_t count = -1;
    const KissFrameHandler handler{StopAtFrame, &count};
    for (;;) {
        const ReceivedRun run = PeekReceivedRun(SelectedPort);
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
        TakeReceivedRun(SelectedPort, taken);
        if (count >= 0) return count;
    }
}

bool AbandonSilentFrame(LiveAssembly& live, uint32_t nowSeconds) {
    if (!KissFrameOpen(live.deframer) ||
        int64_t{nowSeconds} * 1000 - live.lastArrivalMs <= SilenceLimitMilliseconds(live.lineSettings)) {
        return false;
    }
    AbandonKissFrame(live.deframer);
    ++live.abandoned;
    if (live.tap != nullptr) live.tap->cut(live.tap->context, int64_t{nowSeconds} * 1000);
    return true;
}

int16_t ReadFileFrame(KissDeframer& deframer, platform::Stream* input, const CandidateSink* sink, FileCuts* cuts) {
    if (input == nullptr) return -1;  // nothing open reads as an empty file
    FileFrame found{-1, sink};
    const KissFrameHandler handler{TakeFileFrame, &found};
    const uint8_t* bytes = nullptr;
    for (size_t available; (available = platform::StreamPeek(input, &bytes)) > 0;) {
        if (cuts != nullptr) {
            const uint64_t offset = platform::StreamOffset(input);
            for (; cuts->next != cuts->end && *cuts->next <= offset; ++cuts->next) {
                if (*cuts->next == offset) AbandonKissFrame(deframer);
            }
            // A run ends at the next cut.
            if (cuts->next != cuts->end) available = std::min<uint64_t>(available, *cuts->next - offset);
        }
        platform::StreamSkip(input, PushKissBytes(deframer, bytes, available, handler));
        if (found.count >= 0) return found.count;
    }
    return -1;
}

}  // namespace serial
