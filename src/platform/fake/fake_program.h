// SPDX-License-Identifier: GPL-3.0-or-later
// The test stand-in for the program runner (RunProgramOnTerminal of
// platform/terminal.h): no program is ever started; its arguments are noted
// and it "exits" with the status the test chose.
#pragma once

#include <string>
#include <vector>

namespace fake_program {

// The status the next "run" program returns (0 until set).
void SetStatus(int status);

// The arguments of the last program run, its path first; empty before any.
const std::vector<std::string>& LastArguments();

// The environment of the last program run, entry by entry ("NAME=value").
const std::vector<std::string>& LastEnvironment();

// How many programs were run.
int Runs();

// Status 0, no arguments, no environment, no runs.
void Reset();

}  // namespace fake_program
