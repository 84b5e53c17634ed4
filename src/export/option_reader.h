// SPDX-License-Identifier: GPL-3.0-or-later
// The long options of the programs beside quorven (quorven-export,
// quorven-archive, the station, the tools), read by getopt_long as every
// GNU program reads them: a value as the next word or after '=' in the same
// word ("--config=DIR", "-oFILE"), options and operands in any order, "--"
// ending the options, and a long option shortened to any prefix that names
// it alone.
#pragma once

#include <string>
#include <vector>

namespace exporter {

// One option: "--name", and "-letter" where it has one. With `value` it
// takes a value, which goes there; `given`, where there is one, is set
// when the option appears (a flag is nothing else).
struct OptionSpec {
    const char* name;  // without the dashes
    char letter;       // 0: none
    bool* given;
    std::string* value;
};

// Reads `arguments` (the words after the program's name) against
// `options`; the words that are no option, in their order. Throws a
// Failure of the options at the first word that cannot be used: "unknown
// option --x", "option --x needs a value", "option --x takes no value",
// "option --f is ambiguous (--from, --frames)".
std::vector<std::string> ReadOptions(const std::vector<std::string>& arguments,
                                     const std::vector<OptionSpec>& options);

}  // namespace exporter
