// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted calendar clock of the tests.
#include "platform/fake/fake_clock.h"

#include <utility>

#include "platform/clock.h"

namespace {

uint32_t Standing = fake_clock::kStart;
std::function<uint32_t()> ClockScript;
uint64_t ReadCount = 0;

}  // namespace

namespace fake_clock {

void Set(uint32_t seconds) {
    ClockScript = nullptr;
    Standing = seconds;
}

void Advance(uint32_t seconds) { Standing += seconds; }

void Script(std::function<uint32_t()> script) { ClockScript = std::move(script); }

uint64_t Reads() { return ReadCount; }

void Reset() {
    Standing = kStart;
    ClockScript = nullptr;
    ReadCount = 0;
}

}  // namespace fake_clock

namespace platform {

uint32_t CalendarSeconds() {
    ++ReadCount;
    if (ClockScript) return ClockScript();
    return Standing;
}

}  // namespace platform
