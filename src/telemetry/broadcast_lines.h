// The LSTAT, BBS status and PB list lines of page 1.
#pragma once

namespace telemetry {

void ShowLstatLine();
void ShowBbstatLine();
void ShowPblistLine();

}  // namespace telemetry
