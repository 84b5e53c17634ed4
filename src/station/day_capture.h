// SPDX-License-Identifier: GPL-3.0-or-later
// The day's capture: the link's capture tap (link/frame_assembly.h) writing
// into YYYY-MM-DD.kiss of the UTC day, with its time index beside it, in
// the station's records directory. Once a second both are flushed, a
// failed write is told, and at midnight UTC the next day's pair begins.
#pragma once

#include <cstdint>
#include <string>

#include "chain/capture_tap.h"
#include "station/station_log.h"

namespace station {

struct DayCapture {
    // What the capture tap writes the day's capture with.
    chain::Capture taken;
    std::string directory;
    std::string open;  // the name of the capture open, "!" and its name after it could not be, or ""
    int64_t flushedSecond = 0;
};

// The capture of the day of `nowMs` (UTC milliseconds) open for the tap,
// unless it is already; false when it cannot be opened, which is told once.
bool OpenDayCapture(DayCapture& capture, int64_t nowMs, const LogLine& log);

// For every pass of the loop; does its work once a second.
void KeepDayCapture(DayCapture& capture, int64_t nowMs, const LogLine& log);

// The tap off, the capture and its index closed.
void CloseDayCapture(DayCapture& capture);

}  // namespace station
