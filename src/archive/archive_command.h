// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of quorven-archive and one run of it.
//
// The exit statuses are the export's (export/failure.h); a run fails
// over an archive that cannot be opened or is refused, a file that could
// not be imported, or an output that cannot be written.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "export/command_run.h"

namespace archive {

using exporter::kExitFailure;
using exporter::kExitUsage;

// What the command serve hands to the web view, which lives in a layer
// above this one: where the archive is (checked to open read-only and to
// be of this program's schema) and where to listen. The current directory
// is the one --config named, where the satellite files are looked for. It
// gives the exit status, or throws exporter::Failure.
struct ServeRequest {
    std::string location;  // as OpenLocation takes it
    std::string shown;     // the location with its password masked
    std::string listen;    // "ADDRESS:PORT"
};
using ServeCommand = std::function<int(const ServeRequest& request, std::FILE* err)>;

// Runs quorven-archive on the arguments that follow the program's name.
// Tables and the terminal plot go to `out` unless a file is named for
// them; progress and messages go to `err`. The current directory is the
// same again on return. `serve` runs the command serve; without it the
// command is refused.
int RunArchive(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
               const ServeCommand& serve);
int RunArchive(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

}  // namespace archive
