// The monitor and keyboard: presenting the shown page on the real terminal.
//
// One header, two implementations chosen at link time: terminal_curses.cpp
// (ncursesw) and terminal_program.cpp in quorven_platform_linux for the
// programs, fake/fake_terminal.cpp and fake/fake_program.cpp in
// quorven_platform_fake for the unit tests, which queue keys, present
// nothing and start no program.
#pragma once

namespace platform {

// Takes over the terminal (standard output if it is one, else /dev/tty).
// Without any terminal the display stays headless: the page model is kept
// and nothing is presented.
void StartTerminal();

// Restores the terminal and prints the page that was shown as plain text
// (trailing blanks and empty bottom rows trimmed). Safe to call twice.
void StopTerminal();

// True while the display runs on the same terminal as standard output, so
// text printed to standard output or standard error belongs on page 0.
bool StandardStreamsOnScreen();

// Sends the changed cells of the shown page, at most every few milliseconds.
void PresentScreen();

bool TerminalKeyWaiting();
int TerminalReadKey();  // waits; codes as platform::GetCh returns them

// The file descriptor that becomes readable when a key is typed, or -1.
int TerminalInputDescriptor();

// Leave the screen for a command shell and come back to it.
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
