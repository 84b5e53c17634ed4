#include "telemetry/tlm_display.h"

namespace telemetry {

PowerFigures PowerSummary;
char ChannelText[kChannelTextSize];

void ResetTlmDisplay() {
    PowerSummary = PowerFigures{};
    ChannelText[0] = '\0';
}

}  // namespace telemetry
