// SPDX-License-Identifier: GPL-3.0-or-later
// The capture tap: the runs into the capture file, their FENDs into the
// time index, flushed together once a second of arrival times.
#include "chain/capture_tap.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "link/kiss_deframer.h"
#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "link/time_index.h"
#include "platform/serial_port.h"

namespace chain {

namespace {

// How long a way out waits for the reader to hand over what it had read.
constexpr auto kReaderFinishLimit = std::chrono::seconds(1);

void StopCapture(Capture& capture, int error) {
    capture.active = false;
    capture.failure = error;
    platform::CloseStream(capture.file);
    platform::CloseStream(capture.timeIndex);
}

// A run taken from the ring goes to the capture in one write, and each of
// its FENDs to the index with the run's arrival. A failed write stops the
// capture at once: the stream drops what it could not write, so anything
// written after it would follow a hole, and frames joined across one are
// not frames. Capture and index are flushed together once a second, so a
// full disk shows within a second, not a buffer later.
void CaptureRun(Capture& capture, const uint8_t* bytes, size_t length, int64_t arrivalMs) {
    // Program control closes every stream wholesale, which leaves the slot
    // empty; bytes with nowhere to go are a failed write, not a fault.
    if (!capture.active || capture.file == nullptr || length == 0) return;
    if (!platform::StreamWrite(capture.file, bytes, length)) {
        StopCapture(capture, errno);
        return;
    }
    if (capture.timeIndex != nullptr) {
        // The run's index lines go out in as few writes as its FENDs allow.
        char lines[4096];
        size_t used = 0;
        const uint8_t* const end = bytes + length;
        for (const uint8_t* at = bytes;
             (at = static_cast<const uint8_t*>(std::memchr(at, serial::kFend, static_cast<size_t>(end - at)))) !=
             nullptr;
             ++at) {
            if (used + serial::kTimeIndexLineSize > sizeof lines) {
                platform::StreamWrite(capture.timeIndex, reinterpret_cast<const uint8_t*>(lines), used);
                used = 0;
            }
            used += serial::FormatTimeIndexLine(lines + used, capture.offset + static_cast<uint64_t>(at - bytes),
                                                arrivalMs, false);
        }
        if (used > 0) platform::StreamWrite(capture.timeIndex, reinterpret_cast<const uint8_t*>(lines), used);
    }
    capture.offset += length;
    const int64_t second = arrivalMs / 1000;
    if (second == capture.flushedAt) return;
    capture.flushedAt = second;
    if (!platform::StreamFlush(capture.file) ||
        (capture.timeIndex != nullptr && !platform::StreamFlush(capture.timeIndex))) {
        StopCapture(capture, errno);
    }
}

// Where the live path hunts afresh (a new stream, a frame given up to a
// silence), the index says so, so that a reader of the capture drops the
// same frame and the capture decodes as reception went.
void CaptureCut(Capture& capture, int64_t utcMs) {
    if (capture.active && capture.file != nullptr) {
        serial::WriteTimeIndexCut(capture.timeIndex, capture.offset, utcMs);
    }
}

}  // namespace

serial::RunTap TapInto(Capture& capture) {
    return serial::RunTap{
        [](void* context, const uint8_t* bytes, size_t length, int64_t arrivalMs) {
            CaptureRun(*static_cast<Capture*>(context), bytes, length, arrivalMs);
        },
        [](void* context, int64_t utcMs) { CaptureCut(*static_cast<Capture*>(context), utcMs); }, &capture};
}

bool OpenCaptureTimeIndex(Capture& capture, const char* captureName) {
    std::error_code failure;
    const uintmax_t size = std::filesystem::file_size(captureName, failure);
    capture.offset = failure ? 0 : size;
    if (serial::OpenTimeIndex(capture.timeIndex, captureName, capture.offset)) return true;
    const int error = errno;
    platform::CloseStream(capture.file);
    errno = error;
    return false;
}

void CaptureWhatTheRingHolds(Capture& capture, int16_t port) {
    if (!capture.active) return;
    platform::SerialFinishReading(port);
    const auto giveUp = std::chrono::steady_clock::now() + kReaderFinishLimit;
    for (;;) {
        // Looked at before the ring: bytes the reader stores after this are
        // still taken by the round they make.
        const bool finished = platform::SerialReaderFinished(port);
        const serial::ReceivedRun run = serial::PeekReceivedRun(port);
        if (run.length > 0) {
            CaptureRun(capture, run.bytes, run.length, run.arrivalMilliseconds);
            serial::TakeReceivedRun(port, run.length);
            continue;
        }
        if (finished || std::chrono::steady_clock::now() > giveUp) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string OpenPortForCapture(Capture& capture, serial::LiveAssembly& live, char* spec, const std::string& device) {
    std::string failure = serial::OpenSerialPort(spec, device, &live.opened);
    // The hooks run last first: this one before the port's release, which
    // the opening set as a hook of its own.
    // A port released already (the quit, a station's stop) leaves nothing
    // to take, and its capture's owner may be gone by the exit.
    if (failure.empty()) {
        platform::AddExitHook([&capture, port = live.opened.port] {
            if (serial::ReceiveDriverInstalled(port)) CaptureWhatTheRingHolds(capture, port);
        });
    }
    return failure;
}

}  // namespace chain
