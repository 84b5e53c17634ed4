// Telemetry frames in engineering units on page 1, and the power line.
#pragma once

#include <cstdint>

namespace telemetry {

constexpr int kChannelTextSize = 26;  // 25 characters and the zero

struct PowerFigures {
    float arrayC;
    float arrayP;
    float batChCur;
    float ifb;
    float iPlus10V;
    float ch30Value;
};

extern PowerFigures PowerSummary;
extern char ChannelText[kChannelTextSize];
extern float ChannelValue;  // the value behind ChannelText, while that is not empty

// Sees each channel/raw pair of a telemetry frame just after its conversion,
// with ChannelText and ChannelValue holding the result. Tools that export
// the readings set it; the program leaves it none.
using PairObserver = void (*)(uint8_t channel, uint8_t raw);
extern PairObserver TelemetryPairObserver;

void ShowTelemetryFrame(uint16_t frameLength);
const char* ConvertChannel(uint8_t channel, uint8_t raw);

void ResetTlmDisplay();

}  // namespace telemetry
