#include "control/settings.h"

#include <cstring>

namespace control {

Settings ProgramSettings;

void ResetProgramSettings() {
    std::memset(&ProgramSettings, 0, sizeof ProgramSettings);
    std::strcpy(ProgramSettings.portSpec, "COM1:4800,N,8,1");
    ProgramSettings.transmitDelay = 30;
    ProgramSettings.breakDelay = 1;
    ProgramSettings.restartDelay = 6;
    ProgramSettings.endDelay = 1;
}

}  // namespace control
