// Frames from the two sources of the program: the live path, one frame
// whenever bytes wait in the receive ring, and the decode-file mode, which
// replays a raw capture file. Both run the one frame chain on the program's
// own frame record.
#pragma once

#include "decode/received_frame.h"

namespace control {

// The program's frame record, shared by the live path and decode mode.
extern decode::ReceivedFrame ProgramFrame;

void ProcessLiveFrame();
void DecodeFile();

// The fatal stop of a frame that named a satellite without an equation file.
[[noreturn]] void StopForMissingEquations();

void ResetFrameHandling();

}  // namespace control
