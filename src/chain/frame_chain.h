// SPDX-License-Identifier: GPL-3.0-or-later
// The frame chain: every received frame, live, from a capture file or for
// the export, goes through the same steps in the same order: header text,
// satellite identification, WOD mark, console print (live only), dispatch by
// the key texts to a display. The mode decides the differences: the order of
// the key tests, the WOD marker, and whether anything is drawn.
#pragma once

#include <string_view>

#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "telemetry/decode_context.h"
#include "telemetry/status_bytes.h"
#include "telemetry/tlm_display.h"

namespace chain {

enum class FrameMode {
    Live,    // from the receive ring: printed on page 0, live key order
    Decode,  // from a capture file (key F): decode key order, "WOD" in brown
    Export,  // for the export: decode key order, nothing drawn, no clock log
};

// Which display a frame went to, so decode mode knows when to pause.
enum class Display { None, Telemetry, Status, Lstat, Bbstat, Pblist, Uptime };

// What the display of a frame made of it, as data; only the member of the
// frame's display is filled.
struct FrameOutcome {
    Display display;
    telemetry::TelemetryFields telemetry;
    telemetry::StatusFields status;
    std::string_view broadcast;  // into broadcastText
    char broadcastText[serial::kFrameBufferSize];  // the information text, line breaks made blanks
    const char* timeText;        // into the frame's text, from "Time" on, or nullptr
};

enum class ChainEnd {
    Done,
    // The frame named a satellite whose equation file cannot be opened;
    // nothing after the identification was done. Program control ends the
    // program over it, the export stops its decoding.
    MissingEquations,
};

// frame.count bytes of frame.buffer through the chain, in the decoding
// `context`. A change of satellite opens a new section of the context's
// clock log when the mode records the clocks, then loads the satellite's
// files through `files`.
ChainEnd RunFrameChain(decode::ReceivedFrame& frame, telemetry::DecodeContext& context,
                       decode::SatelliteFileCache& files, FrameMode mode, FrameOutcome& outcome);

// The steps after the identification, each on its own for the tests.
void MarkWodFrame(decode::ReceivedFrame& frame, decode::SatelliteConfig& config, FrameMode mode);
void PrintFrameText(decode::ReceivedFrame& frame);
Display DispatchFrame(decode::ReceivedFrame& frame, telemetry::DecodeContext& context, FrameMode mode,
                      FrameOutcome& outcome);

}  // namespace chain
