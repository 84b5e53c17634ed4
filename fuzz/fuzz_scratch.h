// SPDX-License-Identifier: GPL-3.0-or-later
// What every fuzz target shares: a scratch directory of its own holding the
// example equation and layout files, made current once at start, so the
// satellite identification always finds its files (a missing equation file
// would end the process, which a fuzzer takes for a crash), and the log and
// capture files the targets write never land in the source tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_scratch {

// Makes the directory, copies the examples into it, changes into it and
// sends standard output (the program's printed reports) to /dev/null.
void EnterScratchDirectory();

void WriteFile(const char* name, const uint8_t* data, size_t size);
std::string ReadFile(const char* name);

}  // namespace fuzz_scratch
