// The main loop: keys, the status line, and one live frame whenever bytes
// wait in the receive ring.
#pragma once

namespace control {

constexpr int kFileNameSize = 40;  // at most 39 characters and a zero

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
