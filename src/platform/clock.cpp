// The calendar clock, in whole seconds since 1970.
//
// Every wait of the program is a busy wait on this clock, so a read is also
// the moment to show the screen and to take a pending termination signal:
// a report printed before a long wait is on screen during it.
#include "platform/clock.h"

#include <ctime>

#include "platform/runtime.h"
#include "platform/terminal.h"

namespace platform {

namespace {

ClockHook Hook = nullptr;

}  // namespace

uint32_t CalendarSeconds() {
    HonourTermination();
    PresentScreen();
    if (Hook != nullptr) return Hook();
    return static_cast<uint32_t>(std::time(nullptr));
}

void SetClockHook(ClockHook hook) { Hook = hook; }

}  // namespace platform
