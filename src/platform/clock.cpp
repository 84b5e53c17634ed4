// The calendar clock, in whole seconds since 1970.
//
// A read only reads: the waits that read it call platform::ServiceWait
// themselves to show the screen and take a pending termination signal.
#include "platform/clock.h"

#include <ctime>

namespace platform {

namespace {

ClockHook Hook = nullptr;

}  // namespace

uint32_t CalendarSeconds() {
    if (Hook != nullptr) return Hook();
    return static_cast<uint32_t>(std::time(nullptr));
}

void SetClockHook(ClockHook hook) { Hook = hook; }

}  // namespace platform
