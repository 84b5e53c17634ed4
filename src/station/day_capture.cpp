// SPDX-License-Identifier: GPL-3.0-or-later
// Opening, flushing and turning over the day's capture.
#include "station/day_capture.h"

#include <cerrno>
#include <filesystem>

#include "chain/capture_tap.h"
#include "link/frame_assembly.h"
#include "platform/runtime.h"
#include "station/record_names.h"

namespace station {

// Keeps the tap's two streams, the capture and its time index, on the files of the current UTC
// day. KeepDayCapture is the regular entry: once a second it deals with a failed write or flush,
// then calls OpenDayCapture, which returns at once while the right file is open and otherwise
// closes the old pair and opens a new one. The open field steers this: emptied, or marked with
// "!", it matches no day's name, so the next call tries again.
bool OpenDayCapture(DayCapture& capture, int64_t nowMs, const LogLine& log) {
    const std::string name = DayCaptureName(nowMs);
    if (name == capture.open && capture.taken.active) return true;
    CloseDayCapture(capture);
    const std::string path = (std::filesystem::path(capture.directory) / name).string();
    if (!platform::OpenStream(capture.taken.file, path.c_str(), "ab") ||
        !chain::OpenCaptureTimeIndex(capture.taken, path.c_str())) {
        // Tried again at the next second: a full disk may have room then.
        if (capture.open != "!" + name) log("capture cannot be opened: " + path + ": " + platform::SystemErrorText(errno));
        capture.open = "!" + name;
        return false;
    }
    // Set only once both streams are open; after a failed opening it stays off, as the close above
    // left it.
    capture.taken.active = true;
    capture.taken.failure = 0;
    capture.open = name;
    log("day's capture opened: " + path);
    return true;
}

void CloseDayCapture(DayCapture& capture) {
    capture.taken.active = false;
    platform::CloseStream(capture.taken.file);
    platform::CloseStream(capture.taken.timeIndex);
}

void KeepDayCapture(DayCapture& capture, int64_t nowMs, const LogLine& log) {
    const int64_t second = nowMs / 1000;
    // Only a change counts, so a clock set back also gets its flush: 1999 ms is second 1, 2000 ms
    // is second 2.
    if (second == capture.flushedSecond) return;
    capture.flushedSecond = second;
    if (capture.taken.failure != 0) {
        log("capture stopped: " + capture.open + ": " + platform::SystemErrorText(capture.taken.failure));
        capture.taken.failure = 0;
        // With the name emptied, the call at the end closes this pair and appends to the day's
        // file again.
        capture.open.clear();
    }
    if (capture.taken.active && capture.taken.file != nullptr) {
        if (!platform::StreamFlush(capture.taken.file) ||
            (capture.taken.timeIndex != nullptr && !platform::StreamFlush(capture.taken.timeIndex))) {
            log("capture stopped: " + capture.open + ": " + platform::SystemErrorText(errno));
            CloseDayCapture(capture);
            capture.open.clear();
        }
    }
    OpenDayCapture(capture, nowMs, log);
}

}  // namespace station
