// Talking the TNC into KISS mode at start-up and out of it at quit.
#pragma once

#include <cstdint>

namespace serial {

void StartTnc();
void StayInKissPrompt();

// Busy wait of d whole calendar seconds from `start`.
void WaitSecondsFrom(uint32_t start, int32_t seconds);

}  // namespace serial
