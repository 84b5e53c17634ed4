#include "control/main_loop.h"

namespace control {

char FileNameBuffer[kFileNameSize];
bool StatusLineDirty;

void ResetMainLoop() {
    FileNameBuffer[0] = '\0';
    StatusLineDirty = false;
}

}  // namespace control
