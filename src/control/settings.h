// The run's settings from the command line: one record, read by every layer.
//
// It is plain data with no behaviour, so the link and decode units may read
// it without reaching back into the rest of program control. Written only by
// the argument scan (and portSpec upper-cased in place by the port parser).
#pragma once

#include <cstdint>

namespace control {

struct Settings {
    char portSpec[16];      // at most 15 characters; a longer C argument is cut
    int16_t transmitDelay;  // 1..99, units of 10 ms
    int32_t breakDelay;     // 1..10 s
    int32_t restartDelay;   // 1..60 s
    int32_t endDelay;       // 1..10 s
    bool transmitDelayGiven;  // a /T switch was on the command line
    bool desqviewMode;
    bool recordTimeData;
};

extern Settings ProgramSettings;

// Defaults: "COM1:4800,N,8,1", 30, 1, 6, 1, off, off.
void ResetProgramSettings();

}  // namespace control
