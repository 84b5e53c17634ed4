// The status-byte line of page 1: binary forms for PACSAT, WEBER, LUSAT and
// ITMSAT, the hexadecimal text form for DOVE.
#pragma once

namespace telemetry {

void ShowStatusBytes();

}  // namespace telemetry
