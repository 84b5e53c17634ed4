// SPDX-License-Identifier: GPL-3.0-or-later
// Talking the TNC into KISS mode at start-up and out of it at quit: the
// bytes only. Waiting, and asking the operator, are program control's.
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

// The caller's wait of `seconds` whole calendar seconds from `start`.
using SecondsWait = void (*)(uint32_t start, int32_t seconds);

// Talks the TNC on `port` into KISS mode and sets its parameters, waiting the break
// and restart delays with `waitSecondsFrom`. A KISS-only TNC is sent
// nothing and waited for not at all, unless /T asked for a transmit delay,
// which then goes out as its one parameter frame; its frames are not
// drained, since they are frames.
void StartTnc(int16_t port, const TncTiming& timing, SecondsWait waitSecondsFrom);

// Takes the TNC on `port` out of KISS mode.
void LeaveKissMode(int16_t port);

}  // namespace serial
