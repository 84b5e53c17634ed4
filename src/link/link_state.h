// SPDX-License-Identifier: GPL-3.0-or-later
// What the operator is told about the link, as lines of the console page:
// one when the device goes away (or cannot be reached at the start), one
// when it is back, however many attempts lie between, and the bytes the
// device's own buffer dropped.
//
// The reader thread only publishes the device's state; the main flow asks
// here for what is new and prints it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace serial {

constexpr size_t kLinkStateLineSize = 160;

// What the operator was told last, kept by the one who tells it. The
// device's counters only grow, so it is kept as the counts it was told at.
struct LinkTold {
    bool down = false;     // the last line said the link is away
    bool neverUp = false;  // ... and it had not been made yet
    uint32_t losses = 0;   // the device's count of losses at the last line
    uint64_t bytesLost = 0;
    uint32_t framesAbandoned = 0;
};

// The next line to tell about the device of `port`, without a line
// end ("*** link lost: tcp:127.0.0.1:8001, retrying"); false when nothing
// has changed since the line `told` holds, or the port has no device open.
// `framesAbandoned` is the live path's count of frames it gave up, cut off
// by a new connection or a silence, which only grows.
bool NextLinkStateLine(int16_t port, LinkTold& told, uint32_t framesAbandoned, char* text, size_t size);

}  // namespace serial
