// The calendar clock: whole seconds since 1970.
//
// Tests replace the clock with a hook so deadlines and delays run without
// sleeping. Every busy wait of the program reads the clock, so a read also
// lets the terminal present and honours a pending termination signal.
#pragma once

#include <cstdint>

namespace platform {

using ClockHook = uint32_t (*)();

uint32_t CalendarSeconds();

// nullptr restores the system clock.
void SetClockHook(ClockHook hook);

}  // namespace platform
