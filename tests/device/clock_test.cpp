// SPDX-License-Identifier: GPL-3.0-or-later
// The calendar clock of the system.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/program_state.h"

namespace {

class SystemClockTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { ResetProgramState(); }
};

TEST_F(SystemClockTest, ReadsTheSystemClockInWholeSeconds) {
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    const uint32_t now = platform::CalendarSeconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, static_cast<uint32_t>(std::time(nullptr)));
}

}  // namespace
