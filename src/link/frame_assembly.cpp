// SPDX-License-Identifier: GPL-3.0-or-later
// The live path and the file reader, each pushing the KISS de-framer, and
// the capture tap.
//
// Times are UTC milliseconds as the reader thread stamped each read of the
// device; the calendar clock (whole seconds) is read only while the ring is
// empty, so an idle line is seen silent between the limit and a second
// after it.
#include "link/frame_assembly.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "link/time_index.h"
#include "platform/runtime.h"
#include "platform/serial_port.h"

namespace serial {

bool CaptureActive;
platform::Stream* CaptureFile;
int CaptureFailure;
platform::Stream* TimeIndexFile;

namespace {

// Where the next captured byte lands in the capture file.
uint64_t CaptureOffset;

// The second (by the arrival times) in which the capture was last flushed.
int64_t CaptureFlushedAt;

// How long a way out waits for the reader to hand over what it had read.
constexpr auto kReaderFinishLimit = std::chrono::seconds(1);

void StopCapture(int error) {
    CaptureActive = false;
    CaptureFailure = error;
    platform::CloseStream(CaptureFile);
    platform::CloseStream(TimeIndexFile);
}

// A run taken from the ring goes to the capture in one write, and each of
// its FENDs to the index with the run's arrival. A failed write stops the
// capture at once: the stream drops what it could not write, so anything
// written after it would follow a hole, and frames joined across one are
// not frames. Capture and index are flushed together once a second, so a
// full disk shows within a second, not a buffer later.
void CaptureRun(const uint8_t* bytes, size_t length, int64_t arrivalMs) {
    // Program control closes every stream wholesale, which leaves the slot
    // empty; bytes with nowhere to go are a failed write, not a fault.
    if (!CaptureActive || CaptureFile == nullptr || length == 0) return;
    if (!platform::StreamWrite(CaptureFile, bytes, length)) {
        StopCapture(errno);
        return;
    }
    if (TimeIndexFile != nullptr) {
        // The run's index lines go out in as few writes as its FENDs allow.
        char lines[4096];
        size_t used = 0;
        const uint8_t* const end = bytes + length;
        for (const uint8_t* at = bytes;
             (at = static_cast<const uint8_t*>(std::memchr(at, kFend, static_cast<size_t>(end - at)))) != nullptr;
             ++at) {
            if (used + kTimeIndexLineSize > sizeof lines) {
                platform::StreamWrite(TimeIndexFile, reinterpret_cast<const uint8_t*>(lines), used);
                used = 0;
            }
            used += FormatTimeIndexLine(lines + used, CaptureOffset + static_cast<uint64_t>(at - bytes), arrivalMs,
                                        false);
        }
        if (used > 0) platform::StreamWrite(TimeIndexFile, reinterpret_cast<const uint8_t*>(lines), used);
    }
    CaptureOffset += length;
    const int64_t second = arrivalMs / 1000;
    if (second == CaptureFlushedAt) return;
    CaptureFlushedAt = second;
    if (!platform::StreamFlush(CaptureFile) || (TimeIndexFile != nullptr && !platform::StreamFlush(TimeIndexFile))) {
        StopCapture(errno);
    }
}

// Where the live path hunts afresh (a new stream, a frame given up to a
// silence), the index says so, so that a reader of the capture drops the
// same frame and the capture decodes as reception went.
void CaptureCut(int64_t utcMs) {
    if (CaptureActive && CaptureFile != nullptr) WriteTimeIndexCut(TimeIndexFile, CaptureOffset, utcMs);
}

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

bool OpenCaptureTimeIndex(const char* captureName) {
    std::error_code failure;
    const uintmax_t size = std::filesystem::file_size(captureName, failure);
    CaptureOffset = failure ? 0 : size;
    if (OpenTimeIndex(TimeIndexFile, captureName, CaptureOffset)) return true;
    const int error = errno;
    platform::CloseStream(CaptureFile);
    errno = error;
    return false;
}

// A run's bytes came in one read, so one look at its arrival tells whether
// the line was silent before it; not after a full ring held the reader,
// when the bytes waited in the device for the main flow, not for the line.
int16_t AssembleLiveFrame(LiveAssembly& live) {
    const int64_t limit = SilenceLimitMilliseconds(SelectedLineSettings);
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
            if (!hunting) CaptureCut(run.arrivalMilliseconds);
        } else if (KissFrameOpen(live.deframer) && !run.afterHold &&
                   run.arrivalMilliseconds - live.lastArrivalMs > limit) {
            AbandonKissFrame(live.deframer);
            ++live.abandoned;
            CaptureCut(run.arrivalMilliseconds);
        }
        live.lastArrivalMs = run.arrivalMilliseconds;
        const size_t taken = PushKissBytes(live.deframer, run.bytes, run.length, handler);
        CaptureRun(run.bytes, taken, run.arrivalMilliseconds);
        TakeReceivedRun(SelectedPort, taken);
        if (count >= 0) return count;
    }
}

bool AbandonSilentFrame(LiveAssembly& live, uint32_t nowSeconds) {
    if (!KissFrameOpen(live.deframer) ||
        int64_t{nowSeconds} * 1000 - live.lastArrivalMs <= SilenceLimitMilliseconds(SelectedLineSettings)) {
        return false;
    }
    AbandonKissFrame(live.deframer);
    ++live.abandoned;
    CaptureCut(int64_t{nowSeconds} * 1000);
    return true;
}

void CaptureWhatTheRingHolds() {
    if (!CaptureActive) return;
    platform::SerialFinishReading(SelectedPort);
    const auto giveUp = std::chrono::steady_clock::now() + kReaderFinishLimit;
    for (;;) {
        // Looked at before the ring: bytes the reader stores after this are
        // still taken by the round they make.
        const bool finished = platform::SerialReaderFinished(SelectedPort);
        const ReceivedRun run = PeekReceivedRun(SelectedPort);
        if (run.length > 0) {
            CaptureRun(run.bytes, run.length, run.arrivalMilliseconds);
            TakeReceivedRun(SelectedPort, run.length);
            continue;
        }
        if (finished || std::chrono::steady_clock::now() > giveUp) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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

void ResetFrameAssembly() {
    CaptureActive = false;
    CaptureFile = nullptr;
    CaptureFailure = 0;
    CaptureFlushedAt = 0;
    TimeIndexFile = nullptr;
    CaptureOffset = 0;
}

}  // namespace serial
