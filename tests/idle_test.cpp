// SPDX-License-Identifier: GPL-3.0-or-later
// The idle wait: a wake from another thread ends it, and a wake that came
// before the wait began is not lost.
#include "platform/idle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/program_state.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Every wait here is bounded, so a lost wake fails the test in seconds
// instead of hanging it until the test timeout: a wake that is kept ends the
// nap within microseconds, a lost one only at the nap's end.
constexpr int kBoundedNap = 3000;
constexpr auto kWokenWithin = std::chrono::milliseconds(1500);

class IdleTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }

    // How long IdleWait(kBoundedNap) slept.
    static SteadyClock::duration TimedWait() {
        const auto start = SteadyClock::now();
        platform::IdleWait(kBoundedNap);
        return SteadyClock::now() - start;
    }
};

TEST_F(IdleTest, AWakeBeforeTheWaitEndsItAtOnce) {
    platform::IdleWait(0);  // takes back any wake an earlier test left
    platform::IdleWake();   // nobody sleeps yet: only noted
    EXPECT_LT(TimedWait(), kWokenWithin) << "the wake noted before the wait was lost";
}

TEST_F(IdleTest, AWakeFromAnotherThreadEndsTheWait) {
    platform::IdleWait(0);  // takes back any wake an earlier test left
    std::atomic<bool> awake{false};
    std::thread reader([&awake] {
        while (!awake.load()) {
            platform::IdleWake();
            std::this_thread::yield();
        }
    });
    const SteadyClock::duration slept = TimedWait();
    awake.store(true);
    reader.join();
    EXPECT_LT(slept, kWokenWithin) << "the wakes from the other thread were lost";
}

TEST_F(IdleTest, WithoutAWakeTheNapEndsOnTime) {
    platform::IdleWait(0);  // takes back any wake an earlier test left
    const auto start = SteadyClock::now();
    platform::IdleWait(50);
    EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(40));
}

}  // namespace
