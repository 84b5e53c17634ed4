// The command line of quorven-export and one run of it: a raw capture in,
// CSV or JSON Lines and plots out.
//
// Exit status: 0 done (and after --help), 1 a command line it cannot use,
// 2 a run that failed (capture, equation file, channel, output).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace exporter {

constexpr int kExitUsage = 1;
constexpr int kExitFailure = 2;

// Runs the export on the arguments that follow the program's name. Tables
// and the terminal plot go to `out` unless a file is named for them; error
// messages go to `err`. Relative names are taken from the current
// directory, which is the same again on return.
int RunExport(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

}  // namespace exporter
