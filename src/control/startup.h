// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: screen preparation, time zone, the argument scan, the
// Ctrl-C guard, the banner and configuration report, the port and the TNC,
// the menu line, then the main loop.
#pragma once

#include <string>

#include "control/program.h"
#include "control/settings.h"

namespace control {

constexpr const char* kBuildCode = "092393a";

// The run from its settings' start (the device of --device already in
// them) to the main loop, which never returns.
[[noreturn]] void StartUp(Program& program, char** argv);

// Scans argv[1..] until the null entry; may upper-case argument texts in
// place and may end the program through ShowHelpScreen.
void ParseCommandLine(char** argv, Settings& settings);

[[noreturn]] void ShowHelpScreen();

// Banner, "CONFIGURATION DATA", the port line (through OpenSerialPort) and
// the four delay lines.
void ReportConfiguration(Program& program);

// TZ from the environment when usable (a POSIX rule or an installed zone),
// else "EST5EDT" for the program's own conversions (the command shell of
// key U still gets the operator's environment).
void InitialiseTimeZone();

void InstallBreakHandler();
void BreakHandler(int signalNumber);
void RestoreBreakHandler();

}  // namespace control
