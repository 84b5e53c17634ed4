// SPDX-License-Identifier: GPL-3.0-or-later
// A command-line program's entry run in the test process, its standard
// output and standard error kept as text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace command_output {

struct CommandOutput {
    int status;
    std::string out;
    std::string err;
};

using CommandEntry = int (*)(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

CommandOutput RunCommand(CommandEntry entry, const std::vector<std::string>& arguments);

}  // namespace command_output
