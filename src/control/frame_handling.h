// SPDX-License-Identifier: GPL-3.0-or-later
// Frames from the two sources of the program: the live path, one frame
// whenever bytes wait in the receive ring, and the decode-file mode, which
// replays a raw capture file. Both run the one frame chain on the program's
// own frame record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chain/frame_chain.h"
#include "chain/handled_frame.h"
#include "decode/received_frame.h"

namespace control {

// None by default; the program's entry sets one when an archive is named.
void SetHandledFrameSink(const chain::HandledFrameSink* sink);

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
