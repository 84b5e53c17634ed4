#include "control/settings.h"

namespace control {

Settings ProgramSettings;

void ResetProgramSettings() { ProgramSettings = Settings{"COM1:4800,N,8,1", 30, 1, 6, 1, false, false}; }

}  // namespace control
