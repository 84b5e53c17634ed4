// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal seam for programs that have no screen (the export, the
// archive, a station): the run-time's exit path and its shell-out still
// call into the seam, and here they find nothing to take over, present or
// give back, so such a program links no curses. It behaves as the curses
// terminal does before it is started.
#include <ctime>
#include <string>

#include "platform/runtime.h"
#include "platform/terminal.h"

namespace platform {

std::string StartTerminal() { return {}; }

void StopTerminal() {}

void PrintWhenStopped(const char* /*text*/) {}

bool StreamOnScreen(int /*descriptor*/) { return false; }

void PresentScreen() {}

bool TerminalKeyWaiting() { return false; }

int TerminalReadKey() {
    // No key can come: the wait lasts until a termination signal ends it.
    for (;;) {
        HonourTermination();
        timespec nap = {0, 100'000'000};
        nanosleep(&nap, nullptr);
    }
}

int TerminalInputDescriptor() { return -1; }

void SuspendTerminal() {}

void ResumeTerminal() {}

}  // namespace platform
