// SPDX-License-Identifier: GPL-3.0-or-later
// The run's settings from the command line: one record, written only by
// the argument scan (and portSpec upper-cased in place by the port parser).
#pragma once

#include <cstdint>
#include <string>

namespace control {

struct Settings {
    // The C argument whole: the port parser skips the rest of every field,
    // so a text of any length can be a good one (COM1:4800,NONE,8,1).
    std::string portSpec = "COM1:4800,N,8,1";
    int16_t transmitDelay = 30;  // 1..99, units of 10 ms
    int32_t breakDelay = 1;      // 1..10 s
    int32_t restartDelay = 6;    // 1..60 s
    int32_t endDelay = 1;        // 1..10 s
    bool desqviewMode = false;
    bool recordTimeData = false;
    bool transmitDelayGiven = false;  // a /T switch was on the command line
    std::string device;               // --device, in place of QUORVEN_COM1/2; "" for none

    bool operator==(const Settings&) const = default;
};

}  // namespace control
