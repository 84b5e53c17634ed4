// SPDX-License-Identifier: GPL-3.0-or-later
// The main loop: keys, the status line, and one live frame whenever bytes
// wait in the receive ring.
#pragma once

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

void ResetMainLoop();

}  // namespace control
