// SPDX-License-Identifier: GPL-3.0-or-later
// The main loop: keys, the status line, and one live frame whenever bytes
// wait in the receive ring.
#pragma once

#include <cstdint>

#include "control/program.h"

namespace control {

[[noreturn]] void RunMainLoop(Program& program);

// One pass of the inner loop (window, status line, a live frame or the
// idle pause); RunMainLoop repeats it. Exposed for tests.
void RunLoopPass(Program& program);

void HandleCommandKey(Program& program, int key);
void ToggleCapture(Program& program);
void SelectConsolePage();
void SelectTelemetryPage();
void RunShell(Program& program);
[[noreturn]] void QuitProgram(Program& program);
void RedrawStatusLine(Program& program);


struct TncQuit {
    int16_t port;
    int32_t endDelay;  // seconds
    bool kissOnly;
};

// Asks whether the TNC stays in KISS mode, takes it out unless the answer
// is Y, waits `endDelay` seconds and releases the port. A KISS-only TNC has
// no other mode to go back to: the port is released at once, with nothing
// asked and nothing sent.
void StayInKissPrompt(chain::Capture& capture, const TncQuit& quit);

}  // namespace control
