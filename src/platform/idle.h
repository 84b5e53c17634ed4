// SPDX-License-Identifier: GPL-3.0-or-later
// Giving the processor away while nothing is waiting (the DESQview pause).
//
// The reader thread of the serial port calls IdleWake() after storing a byte
// and the terminal's presenter after queueing a key, so a sleeping main loop
// wakes at once instead of at the end of its nap.
#pragma once

#include <cstdint>

namespace platform {

// Sleeps until a key is typed, a byte is received, or `milliseconds` pass.
void IdleWait(int milliseconds);

// Safe to call from any thread; cheap when nobody sleeps.
void IdleWake();

// Waits `seconds` whole calendar seconds from `start`, so between d - 1 and
// d seconds; every round is a service point (the screen presented, a
// pending termination signal honoured), the first one included. The TNC's
// start-up and quit delays are waited with it, with a screen or without.
void WaitSecondsFrom(uint32_t start, int32_t seconds);

}  // namespace platform
