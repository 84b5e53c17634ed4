// SPDX-License-Identifier: GPL-3.0-or-later
// A live frame as program control hands it on, and the sink it goes to.
// Both stand below program control, so that the live archive can take
// frames without including it: the program's entry wires the two together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chain/frame_chain.h"
#include "decode/received_frame.h"
#include "telemetry/decode_context.h"

namespace chain {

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

}  // namespace chain
