// SPDX-License-Identifier: GPL-3.0-or-later
// The calendar clock: whole seconds since 1970.
//
// One header, two implementations chosen at link time: clock.cpp (the
// system clock) in quorven_platform_devices, and fake/fake_clock.cpp in
// quorven_platform_fake, which the tests set or script, so deadlines and
// delays are tested without sleeping. A read only reads; a wait that reads
// the clock calls platform::ServiceWait (platform/runtime.h) for the screen
// and the signals.
#pragma once

#include <cstdint>

namespace platform {

uint32_t CalendarSeconds();

}  // namespace platform
