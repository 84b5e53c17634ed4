#include "link/port_spec.h"

namespace serial {

int16_t SelectedPort;

void ResetPortSpec() { SelectedPort = 0; }

}  // namespace serial
