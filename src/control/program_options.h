// SPDX-License-Identifier: GPL-3.0-or-later
// The options a Linux user tries first: --help, -h, --version and -V.
//
// They are answered before start-up, so asking for them opens no device,
// sends nothing to a TNC and leaves the terminal as it was. The program's
// own command line (port, D, T, the delay switches and ?) is untouched:
// ? still shows the help screen of start-up.
#pragma once

#include <cstdio>
#include <optional>

namespace control {

// When argv[1..] (ended by a null entry) holds one of the four options,
// prints the usage text (--help, -h) or the version (--version, -V) to
// `out` and returns the exit status: 0, or 2 when `out` cannot be written
// (the reason goes to standard error). The first of them decides; an
// argument beginning with ? before it leaves the decision to the help
// screen. Returns nothing when there is no such option, and the program
// starts. The arguments are only read.
std::optional<int> AnswerInformationOption(const char* const* argv, std::FILE* out);

}  // namespace control
