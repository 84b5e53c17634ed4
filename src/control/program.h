// SPDX-License-Identifier: GPL-3.0-or-later
// The state of one run of the program: its settings, its frame record with
// the decoding and the satellite files it is read with, the live path's
// de-framing, and what the main loop keeps from pass to pass. The program's
// entry makes one and hands it down; every function of program control that
// needs a part of it is given it, and a test makes its own.
#pragma once

#include "chain/capture_tap.h"
#include "chain/frame_chain.h"
#include "chain/handled_frame.h"
#include "control/settings.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "link/live_assembly.h"
#include "link/link_state.h"
#include "telemetry/decode_context.h"

namespace control {

// A name typed at D or F: as many characters as the row of the D prompt
// holds behind the prompt (the F prompt's row holds fewer), in UTF-8 at up
// to four bytes each, and a zero.
constexpr int kFileNameCharacters = 54;
constexpr int kFileNameSize = kFileNameCharacters * 4 + 1;

struct Program {
    Program() = default;
    // The live path's de-framer writes into `frame` and its tap into
    // `capture`: the record stays where it was made.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    Settings settings;
    // The D key's capture (and decode mode's input file), and the live
    // path's tap into it.
    chain::Capture capture;
    serial::RunTap tap = chain::TapInto(capture);
    // Shared by the live path and decode mode, and so are its decoding and
    // its satellite files.
    decode::ReceivedFrame frame{};
    telemetry::DecodeContext context{};
    decode::SatelliteFileCache files{};
    // What the displays made of the frame handled last; only the decode
    // mode's pause and the sink look at it.
    chain::FrameOutcome outcome{};
    // Kept from pass to pass: a frame may come in over many passes, and its
    // closing FEND opens the next.
    serial::LiveAssembly live{serial::KissDeframer{frame.buffer}, 0, 0, &tap};
    // None by default; the program's entry sets one when an archive is named.
    const chain::HandledFrameSink* sink = nullptr;
    // The name typed at D or F last; an empty F line keeps it.
    char fileName[kFileNameSize] = "";
    bool statusLineDirty = false;
    // The capture failure the status line shows, as the last pass saw it.
    int shownCaptureFailure = 0;
    serial::LinkTold linkTold;
};

}  // namespace control
