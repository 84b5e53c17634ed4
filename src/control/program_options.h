// SPDX-License-Identifier: GPL-3.0-or-later
// The options a Linux user tries first: --help, -h, --version and -V, and
// --device DEVICE, as other KISS programs name their TNC.
//
// They are answered before start-up, so asking for them opens no device,
// sends nothing to a TNC and leaves the terminal as it was. The program's
// own command line (port, D, T, the delay switches and ?) is untouched:
// ? still shows the help screen of start-up.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace control {

// When argv[1..] (ended by a null entry) holds one of the four options,
// prints the usage text (--help, -h) or the version (--version, -V) to
// `out` and returns the exit status: 0, or 2 when `out` cannot be written
// (the reason goes to standard error). The first of them decides; an
// argument beginning with ? before it leaves the decision to the help
// screen. Returns nothing when there is no such option, and the program
// starts. The arguments are only read.
std::optional<int> AnswerInformationOption(const char* const* argv, std::FILE* out);

// Takes every "--device DEVICE" and "--device=DEVICE" out of argv[1..]
// (ended by a null entry; the rest keep their order), before anything else
// reads the arguments: the value is taken whole, so neither the scan (for
// which /dev/ttyUSB0 would be a switch) nor the information options see
// it. The last one names `device`, in any form QUORVEN_COM1 takes. Returns
// the exit status 2, with the reason on standard error, when one has no
// value; nothing when the program goes on.
std::optional<int> TakeDeviceOption(char** argv, std::string& device);

}  // namespace control
