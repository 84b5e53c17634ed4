// Talking the TNC into KISS mode at start-up and out of it at quit.
#pragma once

#include <cstdint>

namespace serial {

// The start-up's settings, as the command line gave them.
struct TncTiming {
    int16_t transmitDelay;  // 1..99, units of 10 ms: sent to the TNC
    int32_t breakDelay;     // seconds
    int32_t restartDelay;   // seconds
};

void StartTnc(const TncTiming& timing);

// Asks whether the TNC stays in KISS mode, takes it out unless the answer
// is Y, waits `endDelay` seconds and releases the port.
void StayInKissPrompt(int32_t endDelay);

// Busy wait of d whole calendar seconds from `start`.
void WaitSecondsFrom(uint32_t start, int32_t seconds);

}  // namespace serial
