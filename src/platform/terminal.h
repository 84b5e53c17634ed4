// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor and keyboard: presenting the shown page on the real terminal.
//
// Implementations chosen at link time: terminal_curses.cpp (ncursesw, in
// quorven_platform_curses) for the program, terminal_absent.cpp (nothing to
// present, in quorven_platform_absent) for the programs without a screen,
// each with terminal_program.cpp (in quorven_platform_devices); and
// fake/fake_terminal.cpp and fake/fake_program.cpp in quorven_platform_fake
// for the unit tests, which queue keys, present nothing and start no
// program.
//
// Nothing here waits for the terminal to take output, except where it says
// so: a terminal that is stopped or slow delays what is shown, never the
// program's flow.
#pragma once

#include <string>

namespace platform {

// Takes over the terminal (standard output if it is one, else /dev/tty).
// Without any terminal the display stays headless: the page model is kept
// and nothing is presented. Returns why a terminal that is there cannot
// show the pages (a type without cursor addressing, such as TERM=dumb, or
// one that is not known), with nothing taken over; else an empty text.
std::string StartTerminal();

// Restores the terminal and prints the page that was shown as plain text
// (trailing blanks and empty bottom rows trimmed), then the text kept by
// PrintWhenStopped. Waits for a terminal that takes no output for well
// under a second; then it only restores the line settings and leaves the
// rest unsent. Safe to call twice.
void StopTerminal();

// Keeps `text` to be printed on the terminal below the last page when the
// display stops, where it stays readable after the program has ended
// whatever page was shown. Without a display nothing is kept.
void PrintWhenStopped(const char* text);

// True while the display runs on the terminal that `descriptor` writes to,
// so text printed to it belongs on page 0.
bool StreamOnScreen(int descriptor);

// Hands the changed shown page to the terminal, at most every few
// milliseconds.
void PresentScreen();

bool TerminalKeyWaiting();
int TerminalReadKey();  // waits; codes as platform::GetCh returns them

// The descriptor of the display's terminal where keys arrive, or -1
// without a display: for asking the terminal about itself (whose
// foreground it is). Its keys are read by the display alone.
int TerminalInputDescriptor();

// Leave the screen for a command shell and come back to it. Leaving waits
// until the screen has been left, awake for a termination signal.
void SuspendTerminal();
void ResumeTerminal();

// Runs the program arguments[0] (a path) with its arguments and the given
// environment (both ended by nullptr) on the normal terminal, while the
// screen is suspended, and waits for it. Returns its exit status, 128 + the
// signal that ended it, or -1 with errno set when it could not be started.
// A termination signal pending during the wait ends the program's session
// (SIGHUP, as a closed terminal would) and returns at once, so the caller's
// next service point ends this one.
int RunProgramOnTerminal(const char* const arguments[], const char* const environment[]);

}  // namespace platform
