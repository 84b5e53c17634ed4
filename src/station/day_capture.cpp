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

bool OpenDayCapture(DayCapture& capture, int64_t nowMs, const LogLine& log) {
    const std::string name = DayCaptureName(nowMs);
    if (name == capture.open && chain::CaptureActive) return true;
    CloseDayCapture();
    const std::string path = (std::filesystem::path(capture.directory) / name).string();
    if (!platform::OpenStream(chain::CaptureFile, path.c_str(), "ab") ||
        !chain::OpenCaptureTimeIndex(path.c_str())) {
        // Tried again at the next second: a full disk may have room then.
        if (capture.open != "!" + name) log("capture cannot be opened: " + path + ": " + platform::SystemErrorText(errno));
        capture.open = "!" + name;
        return false;
    }
    chain::CaptureActive = true;
    chain::CaptureFailure = 0;
    capture.open = name;
    log("day's capture opened: " + path);
    return true;
}

void CloseDayCapture() {
    chain::CaptureActive = false;
    platform::CloseStream(chain::CaptureFile);
    platform::CloseStream(chain::TimeIndexFile);
}

void KeepDayCapture(DayCapture& capture, int64_t nowMs, const LogLine& log) {
    const int64_t second = nowMs / 1000;
    if (second == capture.flushedSecond) return;
    capture.flushedSecond = second;
    if (chain::CaptureFailure != 0) {
        log("capture stopped: " + capture.open + ": " + platform::SystemErrorText(chain::CaptureFailure));
        chain::CaptureFailure = 0;
        capture.open.clear();
    }
    if (chain::CaptureActive && chain::CaptureFile != nullptr) {
        if (!platform::StreamFlush(chain::CaptureFile) ||
            (chain::TimeIndexFile != nullptr && !platform::StreamFlush(chain::TimeIndexFile))) {
            log("capture stopped: " + capture.open + ": " + platform::SystemErrorText(errno));
            CloseDayCapture();
            capture.open.clear();
        }
    }
    OpenDayCapture(capture, nowMs, log);
}

}  // namespace station
