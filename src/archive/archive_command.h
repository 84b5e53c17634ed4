// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of quorven-archive and one run of it.
//
// The exit statuses are the export's (export/command_run.h); a run fails
// over an archive that cannot be opened or is refused, a file that could
// not be imported, or an output that cannot be written.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "export/command_run.h"

namespace archive {

using exporter::kExitFailure;
using exporter::kExitUsage;

// Runs quorven-archive on the arguments that follow the program's name.
// Tables and the terminal plot go to `out` unless a file is named for
// them; progress and messages go to `err`. The current directory is the
// same again on return.
int RunArchive(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

}  // namespace archive
