// SPDX-License-Identifier: GPL-3.0-or-later
// The capture tap: every run of bytes the live path takes from the receive
// ring goes to the raw capture file, and each of its FENDs with the run's
// arrival to the time index beside it (link/time_index.h).
//
// The raw capture file is the received byte stream exactly as it was taken
// from the ring (FENDs, command bytes, escapes and bytes between frames),
// appended in mode "ab", each run of bytes in one write. The link layer
// only hands the runs over (serial::RunTap); what becomes of them is
// program control's.
#pragma once

#include <cstdint>
#include <string>

#include "link/live_assembly.h"
#include "platform/runtime.h"

namespace chain {

// One capture's state, kept by its owner (the program's run, the station)
// and handed to every function here.
struct Capture {
    // The capture switch and its file. The D key turns the capture on and
    // off. In decode-file mode the same slot holds the input file.
    bool active = false;
    platform::Stream* file = nullptr;
    // The error number of the write that stopped the capture, 0 while none
    // has: a failed write turns the capture off and closes its file at
    // once. The status line shows it; a capture started again clears it.
    int failure = 0;
    // The time index beside the capture: the arrival time of each FEND the
    // tap writes, by its offset in the capture file.
    platform::Stream* timeIndex = nullptr;
    // Where the next captured byte lands in the capture file.
    uint64_t offset = 0;
    // The second (by the arrival times) in which the capture was last flushed.
    int64_t flushedAt = 0;
};

// What the live path hands its runs and its cuts to, for `capture`.
serial::RunTap TapInto(Capture& capture);

// Opens the time index of the capture just opened as `captureName`, its
// offsets continuing from the capture's size. When it cannot be opened the
// capture is closed too (a capture without its times is not begun) and
// false returned with errno set.
bool OpenCaptureTimeIndex(Capture& capture, const char* captureName);

// The bytes the ring of `port` still holds go to the capture
// and its index, without being de-framed: a way out must not lose what was
// received. The port's reader is asked to end first, and what it had read
// from the device is taken too. Called before the port is released; once
// it is, there is nothing left to take.
void CaptureWhatTheRingHolds(Capture& capture, int16_t port);

// Opens the port as serial::OpenSerialPort does (its failure, or an empty
// text) for the live path `live`, and makes every way out take what the
// ring holds to `capture` before the port is released.
std::string OpenPortForCapture(Capture& capture, serial::LiveAssembly& live, char* spec, const std::string& device);

}  // namespace chain
