// The calendar clock and its test hook.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/program_state.h"

namespace {

uint32_t FixedClock() { return 86400; }

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { ResetProgramState(); }
};

TEST_F(ClockTest, HookReplacesTheSystemClockUntilRemoved) {
    platform::SetClockHook(FixedClock);
    EXPECT_EQ(platform::CalendarSeconds(), 86400u);
    platform::SetClockHook(nullptr);
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    const uint32_t now = platform::CalendarSeconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, static_cast<uint32_t>(std::time(nullptr)));
}

}  // namespace
