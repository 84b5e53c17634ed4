// SPDX-License-Identifier: GPL-3.0-or-later
// The run's settings from the command line: one record, read by every layer.
//
// It is plain data with no behaviour, so the link and decode units may read
// it without reaching back into the rest of program control. Written only by
// the argument scan (and portSpec upper-cased in place by the port parser).
#pragma once

#include <cstdint>
#include <string>

namespace control {

struct Settings {
    // The C argument whole: the port parser skips the rest of every field,
    // so a text of any length can be a good one (COM1:4800,NONE,8,1).
    std::string portSpec;
    int16_t transmitDelay;  // 1..99, units of 10 ms
    int32_t breakDelay;     // 1..10 s
    int32_t restartDelay;   // 1..60 s
    int32_t endDelay;       // 1..10 s
    bool desqviewMode;
    bool recordTimeData;
    bool transmitDelayGiven;  // a /T switch was on the command line
    std::string device;       // --device, in place of QUORVEN_COM1/2; "" for none

    bool operator==(const Settings&) const = default;
};

extern Settings ProgramSettings;

// Defaults: "COM1:4800,N,8,1", 30, 1, 6, 1, off, off, no /T, no device.
void ResetProgramSettings();

}  // namespace control
