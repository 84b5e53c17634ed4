// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of quorven-export and one run of it: a raw capture in,
// CSV or JSON Lines and plots out.
//
// The exit statuses are those of failure.h; a run fails over its
// capture, an equation file, a channel or an output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "export/command_run.h"

namespace exporter {

// Runs the export on the arguments that follow the program's name. Tables
// and the terminal plot go to `out` unless a file is named for them; error
// messages go to `err`. Relative names are taken from the current
// directory, which is the same again on return.
int RunExport(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

}  // namespace exporter
