// The command line of quorven-archive and one run of it.
//
// Exit status: 0 done (and after --help), 1 a command line it cannot use,
// 2 a run that failed (an archive that cannot be opened or is refused, a
// file that could not be imported, an output that cannot be written).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace archive {

constexpr int kExitUsage = 1;
constexpr int kExitFailure = 2;

// Runs quorven-archive on the arguments that follow the program's name.
// Tables and the terminal plot go to `out` unless a file is named for
// them; progress and messages go to `err`. The current directory is the
// same again on return.
int RunArchive(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

}  // namespace archive
