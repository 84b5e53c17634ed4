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
             (at = static_cast<const uint8_t*>(std::memchr(at, serial::kFend, static_cast<size_t>(end - at)))) !=
             nullptr;
             ++at) {
            if (used + serial::kTimeIndexLineSize > sizeof lines) {
                platform::StreamWrite(TimeIndexFile, reinterpret_cast<const uint8_t*>(lines), used);
                used = 0;
            }
            used += serial::FormatTimeIndexLine(lines + used, CaptureOffset + static_cast<uint64_t>(at - bytes),
                                                arrivalMs, false);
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
    if (CaptureActive && CaptureFile != nullptr) serial::WriteTimeIndexCut(TimeIndexFile, CaptureOffset, utcMs);
}

}  // namespace

const serial::RunTap kCaptureTap{CaptureRun, CaptureCut};

bool OpenCaptureTimeIndex(const char* captureName) {
    std::error_code failure;
    const uintmax_t size = std::filesystem::file_size(captureName, failure);
    CaptureOffset = failure ? 0 : size;
    if (serial::OpenTimeIndex(TimeIndexFile, captureName, CaptureOffset)) return true;
    const int error = errno;
    platform::CloseStream(CaptureFile);
    errno = error;
    return false;
}

void CaptureWhatTheRingHolds() {
    if (!CaptureActive) return;
    const auto port = serial::SelectedPort;
    platform::SerialFinishReading(port);
    const auto giveUp = std::chrono::steady_clock::now() + kReaderFinishLimit;
    for (;;) {
        // Looked at before the ring: bytes the reader stores after this are
        // still taken by the round they make.
        const bool finished = platform::SerialReaderFinished(port);
        const serial::ReceivedRun run = serial::PeekReceivedRun(port);
        if (run.length > 0) {
            CaptureRun(run.bytes, run.length, run.arrivalMilliseconds);
            serial::TakeReceivedRun(port, run.length);
            continue;
        }
        if (finished || std::chrono::steady_clock::now() > giveUp) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string OpenPortForCapture(char* spec, const std::string& device) {
    std::string failure = serial::OpenSerialPort(spec, device);
    // The hooks run last first: this one before the port's release, which
    // the opening set as a hook of its own.
    if (failure.empty()) platform::AddExitHook(CaptureWhatTheRingHolds);
    return failure;
}

void ResetCaptureTap() {
    CaptureActive = false;
    CaptureFile = nullptr;
    CaptureFailure = 0;
    CaptureFlushedAt = 0;
    TimeIndexFile = nullptr;
    CaptureOffset = 0;
}

}  // namespace chain
