// SPDX-License-Identifier: GPL-3.0-or-later
// The test stand-in for the calendar clock (platform/clock.h): it moves
// only when the test moves it, so deadlines and delays are tested without
// sleeping. Whole seconds since 1970, as the real clock counts.
#pragma once

#include <cstdint>
#include <functional>

namespace fake_clock {

// Where the clock stands after Reset: 1993-09-23 12:00:00 UTC, the week the
// program was written.
constexpr uint32_t kStart = 748785600;

// The clock stands at `seconds` until it is set again; a script is dropped.
void Set(uint32_t seconds);

// Moves the standing clock on by `seconds`.
void Advance(uint32_t seconds);

// Every read returns what `script` returns until the clock is set or reset.
// The script runs at the moment of the read, so it may look at the program
// (what waits in the ring, what was sent) or act on it (inject bytes), as a
// test of a wait needs.
void Script(std::function<uint32_t()> script);

// Reads since the last Reset, by the program or the test.
uint64_t Reads();

// Standing at kStart, no script, no reads.
void Reset();

}  // namespace fake_clock
