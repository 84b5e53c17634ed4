// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/settings.h"

namespace control {

Settings ProgramSettings;

void ResetProgramSettings() { ProgramSettings = Settings{"COM1:4800,N,8,1", 30, 1, 6, 1, false, false, false, ""}; }

}  // namespace control
