// SPDX-License-Identifier: GPL-3.0-or-later
// Frames from the two sources of the program: the live path, one frame
// whenever bytes wait in the receive ring, and the decode-file mode, which
// replays a raw capture file. Both run the one frame chain on the program's
// own frame record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "control/frame_chain.h"
#include "decode/received_frame.h"

namespace control {

// A frame the live path has handled, for whoever keeps a record of them:
// its bytes (the chain leaves them as they came off the link) and time,
// and the record and outcome as the chain left them.
struct HandledFrame {
    const uint8_t* received;
    int16_t count;
    int64_t arrivalMs;  // when its closing FEND came off the link, UTC; 0 when unknown
    const decode::ReceivedFrame& frame;
    const telemetry::DecodeContext& context;  // the satellite and files the frame was decoded under
    const FrameOutcome& outcome;
};

// Where handled frames go. `take` runs in the main flow after each live
// frame and must not wait; `nextLine` gives a line for the console page
// (without a line end), false when there is none, and is asked at every
// pass of the main loop, so a line the sink has with no frame to follow
// (its archive came back) is not held until the next one.
struct HandledFrameSink {
    void (*take)(const HandledFrame& handled);
    bool (*nextLine)(char* text, size_t size);
};

// None by default; the program's entry sets one when an archive is named.
void SetHandledFrameSink(const HandledFrameSink* sink);

// The sink's waiting lines on the console page, at the bottom of the frame
// window as the link-state lines go; for the main loop's pass.
void TellSinkLines();

// The program's frame record, shared by the live path and decode mode, and
// so are its decoding and its satellite files.
extern decode::ReceivedFrame ProgramFrame;
extern telemetry::DecodeContext ProgramContext;
extern decode::SatelliteFileCache ProgramFiles;

void ProcessLiveFrame();
// For the main loop's passes while the ring is empty: a live frame left
// open by a line that has gone silent is given up.
void WatchLiveSilence();
// How many live frames were given up since the start, for the link's lines.
uint32_t LiveFramesAbandoned();
void DecodeFile();

// The fatal stop of a frame that named a satellite without an equation file.
[[noreturn]] void StopForMissingEquations();

void ResetFrameHandling();

}  // namespace control
