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

#include "platform/serial_port.h"

namespace serial {

bool NextLinkStateLine(int16_t port, LinkTold& told, uint32_t framesAbandoned, char* text, size_t size) {
    const platform::SerialLinkState state = platform::SerialLinkStatus(port);
    if (!state.open || size == 0) return false;
    // Asked at every pass of the main loop: the device's name (from the
    // environment) is looked up only for a line that is told.
    const auto name = [port] { return platform::SerialDeviceName(port); };
    if (!told.down && (!state.connected || state.losses != told.losses)) {
        told.down = true;
        told.neverUp = state.connections == 0;
        told.losses = state.losses;
        std::snprintf(text, size, "*** link %s: %s, retrying", told.neverUp ? "down" : "lost", name().c_str());
        return true;
    }
    if (told.down && state.connected) {
        told.down = false;
        told.losses = state.losses;
        if (told.neverUp) {
            std::snprintf(text, size, "*** link up: %s", name().c_str());
        } else {
            std::snprintf(text, size, "*** link restored");
        }
        return true;
    }
    if (state.bytesLost > told.bytesLost) {
        const uint64_t lost = state.bytesLost - told.bytesLost;
        std::snprintf(text, size, "*** %" PRIu64 " byte%s lost on %s (receive buffer overrun)", lost,
                      lost == 1 ? "" : "s", name().c_str());
        told.bytesLost = state.bytesLost;
        return true;
    }
    if (framesAbandoned > told.framesAbandoned) {
        const uint32_t abandoned = framesAbandoned - told.framesAbandoned;
        std::snprintf(text, size, "*** %" PRIu32 " frame%s abandoned on %s (cut off before its end)", abandoned,
                      abandoned == 1 ? "" : "s", name().c_str());
        told.framesAbandoned = framesAbandoned;
        return true;
    }
    return false;
}

}  // namespace serial
