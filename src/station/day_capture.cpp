// SPDX-License-Identifier: GPL-3.0-or-later
// Opening, flushing and turning over the day's capture.
#include "station/day_capture.h"

#include <cerrno>
#include <filesystem>

#include "link/frame_assembly.h"
#include "platform/runtime.h"
#include "station/record_names.h"

namespace station {

bool OpenDayCapture(DayCapture& capture, int64_t nowMs, const LogLine& log) {
    const std::string name = DayCaptureName(nowMs);
    if (name == capture.open && serial::CaptureActive) return true;
    CloseDayCapture();
    const std::string path = (std::filesystem::path(capture.directory) / name).string();
    if (!platform::OpenStream(serial::CaptureFile, path.c_str(), "ab") ||
        !serial::OpenCaptureTimeIndex(path.c_str())) {
        // Tried again at the next second: a full disk may have room then.
        if (capture.open != "!" + name) log("capture cannot be opened: " + path + ": " + platform::SystemErrorText(errno));
        capture.open = "!" + name;
        return false;
    }
    serial::CaptureActive = true;
    serial::CaptureFailure = 0;
    capture.open = name;
    log("day's capture opened: " + path);
    return true;
}

void CloseDayCapture() {
    serial::CaptureActive = false;
    platform::CloseStream(serial::CaptureFile);
    platform::CloseStream(serial::TimeIndexFile);
}

void KeepDayCapture(DayCapture& capture, int64_t nowMs, const LogLine& log) {
    const int64_t second = nowMs / 1000;
    if (second == capture.flushedSecond) return;
    capture.flushedSecond = second;
    if (serial::CaptureFailure != 0) {
        log("capture stopped: " + capture.open + ": " + platform::SystemErrorText(serial::CaptureFailure));
        serial::CaptureFailure = 0;
        capture.open.clear();
    }
    if (serial::CaptureActive && serial::CaptureFile != nullptr) {
        if (!platform::StreamFlush(serial::CaptureFile) ||
            (serial::TimeIndexFile != nullptr && !platform::StreamFlush(serial::TimeIndexFile))) {
            log("capture stopped: " + capture.open + ": " + platform::SystemErrorText(errno));
            CloseDayCapture();
            capture.open.clear();
        }
    }
    OpenDayCapture(capture, nowMs, log);
}

}  // namespace station
