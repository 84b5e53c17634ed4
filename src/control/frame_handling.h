// SPDX-License-Identifier: GPL-3.0-or-later
// Frames from the two sources of the program: the live path, one frame
// whenever bytes wait in the receive ring, and the decode-file mode, which
// replays a raw capture file. Both run the one frame chain on the program's
// own frame record.
#pragma once

#include "control/program.h"
#include "telemetry/decode_context.h"

namespace control {

// The sink's waiting lines on the console page, at the bottom of the frame
// window as the link-state lines go; for the main loop's pass.
void TellSinkLines(const Program& program);

void ProcessLiveFrame(Program& program);
// For the main loop's passes while the ring is empty: a live frame left
// open by a line that has gone silent is given up.
void WatchLiveSilence(Program& program);
void DecodeFile(Program& program);

// The fatal stop of a frame that named a satellite without an equation file.
[[noreturn]] void StopForMissingEquations(const telemetry::DecodeContext& context);

}  // namespace control
