// SPDX-License-Identifier: GPL-3.0-or-later
// The two sources of frames, each pushing the one de-framer
// (link/kiss_deframer.h): the live path, which takes runs of bytes from the
// receive ring through the capture tap, and the reader of raw capture
// files.
//
// The raw capture file is the received byte stream exactly as it was taken
// from the ring (FENDs, command bytes, escapes and bytes between frames),
// appended in mode "ab", each run of bytes in one write.
#pragma once

#include <cstdint>

#include "link/kiss_deframer.h"
#include "platform/runtime.h"
#include "platform/serial_port.h"

namespace serial {

// The capture switch and its file. Program control turns the capture on and
// off; the tap lives here because only this unit takes bytes from the ring.
// In decode-file mode the same slot holds the input file.
extern bool CaptureActive;
extern platform::Stream* CaptureFile;
// The error number of the write that stopped the capture, 0 while none
// has: a failed write turns the capture off and closes its file at once.
// Program control shows it and clears it when a capture starts again.
extern int CaptureFailure;
// The time index beside the capture (link/time_index.h): the arrival time
// of each FEND the tap writes, by its offset in the capture file.
extern platform::Stream* TimeIndexFile;

// Opens the time index of the capture just opened as `captureName`, its
// offsets continuing from the capture's size. When it cannot be opened the
// capture is closed too (a capture without its times is not begun) and
// false returned with errno set.
bool OpenCaptureTimeIndex(const char* captureName);

// A frame is given up when the line falls silent in its middle for longer
// than this (by the arrival times of its bytes), or than the line takes to
// carry the longest frame, where that is longer: the limit is there to find
// the stream again after a lost FEND, not to bound a frame's length.
constexpr int64_t kSilenceLimitMilliseconds = 3000;
// The longest frame on the line: FEND, command byte, every content byte
// escaped, FEND.
constexpr int kLongestKissFrame = 2 + 2 * kMaximumFrame + 1;
int64_t SilenceLimitMilliseconds(platform::LineSettings settings);

// The live path's state, which its caller keeps from frame to frame.
struct LiveAssembly {
    KissDeframer deframer;
    int64_t lastArrivalMs = 0;  // of the last byte pushed, UTC
    uint32_t abandoned = 0;     // frames begun and never finished: cut by a new stream or a silence
};

// Takes runs of bytes from the ring of SelectedPort, through the capture
// tap, until a frame is complete (its count, 14..299) or the ring holds no
// more (-1); never waits. A frame that a new stream (a new connection)
// cuts off, or a silence longer than the limit, is abandoned and counted.
int16_t AssembleLiveFrame(LiveAssembly& live);

// Abandons the live frame being gathered once the line has been silent
// longer than the limit at `nowSeconds` (the calendar clock): for the main
// loop's passes while the ring is empty. True when it did.
bool AbandonSilentFrame(LiveAssembly& live, uint32_t nowSeconds);

// The bytes the ring of SelectedPort still holds go to the capture and its
// index, without being de-framed: a way out must not lose what was
// received. The port's reader is asked to end first, and what it had read
// from the device is taken too.
void CaptureWhatTheRingHolds();

// Sees every KISS frame the file reader closes, delivered or dropped.
// Readers of capture side channels, such as the reception times some
// decoders write as frames of their own, pass one.
struct CandidateSink {
    void (*closed)(void* context, const KissFrame& frame);
    void* context;
};

// The offsets of a capture at which the live path hunted afresh (the cuts
// of its time index, ascending), for the file reader to do the same; `next`
// moves on as the file is read.
struct FileCuts {
    const uint64_t* next;
    const uint64_t* end;
};

// Count of the next frame of the stream, or -1 at its end, on a read error,
// or when no stream is open. The de-framer keeps its state between calls,
// so a FEND shared by two frames serves both. `sink`, when given, sees
// every closed frame; `cuts`, when given, drop the frames live reception
// gave up.
int16_t ReadFileFrame(KissDeframer& deframer, platform::Stream* input, const CandidateSink* sink = nullptr,
                      FileCuts* cuts = nullptr);

void ResetFrameAssembly();

}  // namespace serial
