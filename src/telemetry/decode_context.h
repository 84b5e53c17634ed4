// SPDX-License-Identifier: GPL-3.0-or-later
// Everything a decoding carries from frame to frame: the current satellite
// and its tables, the WOD count, the power summary and the clock log. The
// chain takes it by reference; whoever decodes (the program's run, an
// export's pass, a test) owns one, and a fresh one is a decoding never
// started, so nothing is reset between decodings.
#pragma once

#include "decode/satellite_config.h"
#include "platform/runtime.h"
#include "telemetry/tlm_display.h"

namespace telemetry {

struct DecodeContext : decode::SatelliteConfig {
    PowerFigures PowerSummary{};
    // The open section of "TIMEDIFF.DAT", or none; only a decoding that
    // records the clocks opens it.
    platform::Stream* TimeDiffStream = nullptr;
    // Whether the chain writes "TIMEDIFF.DAT": the program's run with /T;
    // never an export's pass.
    bool RecordsClocks = false;
};

}  // namespace telemetry
