// SPDX-License-Identifier: GPL-3.0-or-later
// A pass as the terminal showed it: its stored frames handed, one after
// the other, to the program's own live path (the frame chain in its live
// mode, the console print on page 0, the displays drawing page 1, the
// status line of the main loop's next pass) on a fresh page model, as the
// program met them after its start-up.
//
// The page model is the program's own, one for the process, so one replay
// runs at a time; a caller on another thread waits for it. Each replay has
// a decode context of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/archive_queries.h"
#include "platform/video.h"

namespace web {

struct ReplayedPages {
    size_t frames;                  // how many frames went through the chain
    platform::VideoPage console;    // page 0 after them
    platform::VideoPage telemetry;  // page 1 after them
    // A frame named a satellite whose equation file cannot be opened: the
    // program would have stopped before that frame (missingFrame, 1-based).
    uint8_t missingEquations;
    size_t missingFrame;
};

// The pages after the first `upTo` frames of the pass (all of them when
// there are fewer); the satellite files are looked for as the program looks
// for them, from the current directory on.
std::unique_ptr<ReplayedPages> ReplayPass(const std::vector<archive::PassFrame>& frames, size_t upTo);

}  // namespace web
