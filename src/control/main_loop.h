// SPDX-License-Identifier: GPL-3.0-or-later
// The main loop: keys, the status line, and one live frame whenever bytes
// wait in the receive ring.
#pragma once

#include <cstdint>

namespace control {

// A name typed at D or F: as many characters as the row of the D prompt
// holds behind the prompt (the F prompt's row holds fewer), in UTF-8 at up
// to four bytes each, and a zero.
constexpr int kFileNameCharacters = 54;
constexpr int kFileNameSize = kFileNameCharacters * 4 + 1;

extern char FileNameBuffer[kFileNameSize];
extern bool StatusLineDirty;

[[noreturn]] void RunMainLoop();

// One pass of the inner loop (window, status line, a live frame or the
// idle pause); RunMainLoop repeats it. Exposed for tests.
void RunLoopPass();

void HandleCommandKey(int key);
void ToggleCapture();
void SelectConsolePage();
void SelectTelemetryPage();
void RunShell();
[[noreturn]] void QuitProgram();
void RedrawStatusLine();


struct TncQuit {
    int32_t endDelay;  // seconds
    bool kissOnly;
};

// Asks whether the TNC stays in KISS mode, takes it out unless the answer
// is Y, waits `endDelay` seconds and releases the port. A KISS-only TNC has
// no other mode to go back to: the port is released at once, with nothing
// asked and nothing sent.
void StayInKissPrompt(const TncQuit& quit);

void ResetMainLoop();

}  // namespace control
