// SPDX-License-Identifier: GPL-3.0-or-later
// The link's state as the operator is told it.
//
// The device's counters only grow, so what was told is kept as the counts
// it was told at: a loss is told once, whether the main flow looked during
// it or only after it was over.
#include "link/link_state.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "link/port_spec.h"
#include "platform/serial_port.h"

namespace serial {

namespace {

struct Told {
    bool down;         // the last line said the link is away
    bool neverUp;      // ... and it had not been made yet
    uint32_t losses;   // the device's count of losses at the last line
    uint64_t bytesLost;
    uint32_t framesAbandoned;
};

Told LastTold;

}  // namespace

bool NextLinkStateLine(uint32_t framesAbandoned, char* text, size_t size) {
    const platform::SerialLinkState state = platform::SerialLinkStatus(SelectedPort);
    if (!state.open || size == 0) return false;
    // Asked at every pass of the main loop: the device's name (from the
    // environment) is looked up only for a line that is told.
    const auto name = [] { return platform::SerialDeviceName(SelectedPort); };
    if (!LastTold.down && (!state.connected || state.losses != LastTold.losses)) {
        LastTold.down = true;
        LastTold.neverUp = state.connections == 0;
        LastTold.losses = state.losses;
        std::snprintf(text, size, "*** link %s: %s, retrying", LastTold.neverUp ? "down" : "lost", name().c_str());
        return true;
    }
    if (LastTold.down && state.connected) {
        LastTold.down = false;
        LastTold.losses = state.losses;
        if (LastTold.neverUp) {
            std::snprintf(text, size, "*** link up: %s", name().c_str());
        } else {
            std::snprintf(text, size, "*** link restored");
        }
        return true;
    }
    if (state.bytesLost > LastTold.bytesLost) {
        const uint64_t lost = state.bytesLost - LastTold.bytesLost;
        std::snprintf(text, size, "*** %" PRIu64 " byte%s lost on %s (receive buffer overrun)", lost,
                      lost == 1 ? "" : "s", name().c_str());
        LastTold.bytesLost = state.bytesLost;
        return true;
    }
    if (framesAbandoned > LastTold.framesAbandoned) {
        const uint32_t abandoned = framesAbandoned - LastTold.framesAbandoned;
        std::snprintf(text, size, "*** %" PRIu32 " frame%s abandoned on %s (cut off before its end)", abandoned,
                      abandoned == 1 ? "" : "s", name().c_str());
        LastTold.framesAbandoned = framesAbandoned;
        return true;
    }
    return false;
}

void ResetLinkState() { LastTold = Told{}; }

}  // namespace serial
