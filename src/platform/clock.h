// The calendar clock: whole seconds since 1970.
//
// Tests replace the clock with a hook so deadlines and delays run without
// sleeping. A read only reads; a wait that reads the clock calls
// platform::ServiceWait (platform/runtime.h) for the screen and the signals.
#pragma once

#include <cstdint>

namespace platform {

using ClockHook = uint32_t (*)();

uint32_t CalendarSeconds();

// nullptr restores the system clock.
void SetClockHook(ClockHook hook);

}  // namespace platform
