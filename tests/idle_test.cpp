// The idle wait: a wake from another thread ends it, and a wake that came
// before the wait began is not lost.
#include "platform/idle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/program_state.h"

namespace {

// Long enough that a missed wake shows as a hung test, not as a slow one.
constexpr int kLongNap = 600000;

class IdleTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
};

TEST_F(IdleTest, AWakeBeforeTheWaitEndsItAtOnce) {
    platform::IdleWait(0);  // takes back any wake an earlier test left
    platform::IdleWake();   // nobody sleeps yet: only noted
    platform::IdleWait(kLongNap);  // returning at all is the test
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
    platform::IdleWait(kLongNap);
    awake.store(true);
    reader.join();
}

}  // namespace
