// SPDX-License-Identifier: GPL-3.0-or-later
// The test stand-in for running a program on the terminal: noted, never
// started, so no test starts a real shell.
#include "platform/fake/fake_program.h"

#include "platform/terminal.h"

namespace {

int Status = 0;
int RunCount = 0;
std::vector<std::string> Arguments;
std::vector<std::string> Environment;

}  // namespace

namespace fake_program {

void SetStatus(int status) { Status = status; }

const std::vector<std::string>& LastArguments() { return Arguments; }

const std::vector<std::string>& LastEnvironment() { return Environment; }

int Runs() { return RunCount; }

void Reset() {
    Status = 0;
    RunCount = 0;
    Arguments.clear();
    Environment.clear();
}

}  // namespace fake_program

namespace platform {

int RunProgramOnTerminal(const char* const arguments[], const char* const environment[]) {
    ++RunCount;
    Arguments.clear();
    for (const char* const* argument = arguments; *argument != nullptr; ++argument) {
        Arguments.emplace_back(*argument);
    }
    Environment.clear();
    for (const char* const* entry = environment; *entry != nullptr; ++entry) Environment.emplace_back(*entry);
    return Status;
}

}  // namespace platform
