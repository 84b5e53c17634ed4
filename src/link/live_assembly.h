// SPDX-License-Identifier: GPL-3.0-or-later
// The live path: runs of bytes taken from the receive ring, each handed to
// its caller's tap, pushed through the one de-framer (link/kiss_deframer.h)
// as the file reader pushes a capture (link/frame_assembly.h). Bytes in,
// frames out: nothing here waits, presents or writes a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/kiss_deframer.h"
#include "link/port_parse.h"
#include "link/port_spec.h"
#include "platform/serial_port.h"

namespace serial {

// A frame is given up when the line falls silent in its middle for longer
// than this (by the arrival times of its bytes), or than the line takes to
// carry the longest frame, where that is longer: the limit is there to find
// the stream again after a lost FEND, not to bound a frame's length.
constexpr int64_t kSilenceLimitMilliseconds = 3000;
// The longest frame on the line: FEND, command byte, every content byte
// escaped, FEND.
constexpr int kLongestKissFrame = 2 + 2 * kMaximumFrame + 1;
int64_t SilenceLimitMilliseconds(platform::LineSettings settings);

// Sees every run of bytes the live path takes from the ring, in order, each
// with the arrival of its read, and every place where the live path hunted
// afresh (a frame cut by a new stream or given up to a silence): what a
// capture needs to be the received stream exactly and to decode as
// reception went.
struct RunTap {
    void (*taken)(void* context, const uint8_t* bytes, size_t length, int64_t arrivalMs);
    void (*cut)(void* context, int64_t utcMs);
    void* context;  // what the two work on, handed to each
};

// The live path's state, which its caller keeps from frame to frame.
struct LiveAssembly {
    KissDeframer deframer;
    int64_t lastArrivalMs = 0;     // of the last byte pushed, UTC
    uint32_t abandoned = 0;        // frames begun and never finished: cut by a new stream or a silence
    const RunTap* tap = nullptr;   // none: the runs go nowhere else
    // The port whose ring the path takes from, and the line's settings as
    // it was opened with them, for the silence limit (OpenSerialPort gives
    // both).
    OpenedPort opened{};
};

// Takes runs of bytes from the ring of the opened port, each handed to the
// tap, until a frame is complete (its count, 14..299) or the ring holds no
// more (-1); never waits. A frame that a new stream (a new connection)
// cuts off, or a silence longer than the limit, is abandoned and counted.
// The silence is looked at once a run, by the run's arrival.
int16_t AssembleLiveFrame(LiveAssembly& live);

// Abandons the live frame being gathered once the line has been silent
// longer than the limit at `nowSeconds` (the calendar clock): for the main
// loop's passes while the ring is empty. True when it did.
bool AbandonSilentFrame(LiveAssembly& live, uint32_t nowSeconds);

}  // namespace serial
