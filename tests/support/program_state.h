// SPDX-License-Identifier: GPL-3.0-or-later
// Every global record back to its start value, so no test leaks into another.
#pragma once

void ResetProgramState();
