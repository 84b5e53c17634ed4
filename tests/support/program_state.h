// SPDX-License-Identifier: GPL-3.0-or-later
// Every global record back to its start value, so no test leaks into another.
#pragma once

#include "control/program.h"

void ResetProgramState();

// The run's state the tests hand to program control, as the program's entry
// makes it; ResetProgramState makes it afresh.
control::Program& TestProgram();
