// SPDX-License-Identifier: GPL-3.0-or-later
// Talking the TNC into KISS mode at start-up and out of it at quit.
#pragma once

#include <cstdint>

namespace serial {

// The start-up's settings, as the command line and the device gave them.
struct TncTiming {
    int16_t transmitDelay;    // 1..99, units of 10 ms: sent to the TNC
    int32_t breakDelay;       // seconds
    int32_t restartDelay;     // seconds
    bool kissOnly;            // the TNC is in KISS mode already ("kiss:" device)
    bool transmitDelayAsked;  // /T was given
};

// Talks the TNC into KISS mode and sets its parameters. A KISS-only TNC is
// sent nothing and waited for not at all, unless /T asked for a transmit
// delay, which then goes out as its one parameter frame; its frames are
// not drained, since they are frames.
void StartTnc(const TncTiming& timing);

struct TncQuit {
    int32_t endDelay;  // seconds
    bool kissOnly;
};

// Asks whether the TNC stays in KISS mode, takes it out unless the answer
// is Y, waits `endDelay` seconds and releases the port. A KISS-only TNC has
// no other mode to go back to: the port is released at once, with nothing
// asked and nothing sent.
void StayInKissPrompt(const TncQuit& quit);

// Busy wait of d whole calendar seconds from `start`.
void WaitSecondsFrom(uint32_t start, int32_t seconds);

}  // namespace serial
