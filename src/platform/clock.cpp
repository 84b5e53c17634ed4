// SPDX-License-Identifier: GPL-3.0-or-later
// The calendar clock of the system, in whole seconds since 1970.
//
// A read only reads: the waits that read it call platform::ServiceWait
// themselves to show the screen and take a pending termination signal.
#include "platform/clock.h"

#include <ctime>

namespace platform {

uint32_t CalendarSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

}  // namespace platform
