// SPDX-License-Identifier: GPL-3.0-or-later
// The handoff between the program's flow and the terminal's presenter: the
// program's side never waits for a presenter that does not answer, the
// presenter gets the newest page, and no key is lost or doubled.
#include "platform/terminal_handoff.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "support/program_state.h"

namespace {

using platform::TerminalPhase;
using std::chrono::milliseconds;

// Long enough never to end a wait that is answered; a wait that is not
// answered fails the test after it instead of hanging it.
constexpr milliseconds kAnswered(5000);

class TerminalHandoff : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProgramState();
        ASSERT_TRUE(platform::OpenHandoff(handoff_));
    }
    void TearDown() override { platform::CloseHandoff(handoff_); }

    bool Woken() {
        pollfd wake = {handoff_.wakeDescriptor, POLLIN, 0};
        return poll(&wake, 1, 0) == 1;
    }

    static platform::VideoPage PageWith(uint8_t character) {
        platform::VideoPage page{};
        page.cells[12][40].character = character;
        return page;
    }

    platform::TerminalHandoff handoff_;
};

TEST_F(TerminalHandoff, ThePresenterGetsTheNewestSnapshotOnce) {
    EXPECT_FALSE(Woken());
    // Nobody takes them: offering goes on all the same.
    for (uint8_t character = 'a'; character <= 'c'; ++character) {
        platform::OfferSnapshot(handoff_, PageWith(character), character);
    }
    EXPECT_TRUE(Woken());
    platform::DrainWakes(handoff_);
    EXPECT_FALSE(Woken());
    platform::ScreenSnapshot taken{};
    ASSERT_TRUE(platform::TakeSnapshot(handoff_, taken));
    EXPECT_EQ(taken.page.cells[12][40].character, 'c');
    EXPECT_EQ(taken.bells, uint32_t{'c'});
    EXPECT_FALSE(platform::TakeSnapshot(handoff_, taken)) << "a snapshot was taken twice";
}

TEST_F(TerminalHandoff, KeysComeInOrderAndAFullQueueRefusesWithoutLosingAny) {
    for (size_t i = 0; i < platform::kKeyQueueSize; ++i) {
        ASSERT_TRUE(platform::QueueKey(handoff_, static_cast<int>(i)));
    }
    EXPECT_FALSE(platform::KeyRoom(handoff_));
    EXPECT_FALSE(platform::QueueKey(handoff_, 999)) << "a key went into a full queue";
    platform::DrainWakes(handoff_);
    EXPECT_EQ(platform::TakeKey(handoff_, milliseconds(0)), 0);
    EXPECT_TRUE(Woken()) << "the presenter is not told the full queue has room again";
    EXPECT_TRUE(platform::QueueKey(handoff_, 64));
    for (int expected = 1; expected <= 64; ++expected) {
        EXPECT_EQ(platform::TakeKey(handoff_, milliseconds(0)), expected);
    }
    EXPECT_FALSE(platform::KeyQueued(handoff_));
    EXPECT_EQ(platform::TakeKey(handoff_, milliseconds(0)), -1);
}

TEST_F(TerminalHandoff, AKeyFromThePresenterEndsTheWaitForIt) {
    EXPECT_EQ(platform::TakeKey(handoff_, milliseconds(20)), -1) << "a key out of nowhere";
    std::thread presenter([this] {
        std::this_thread::sleep_for(milliseconds(20));
        platform::QueueKey(handoff_, 'q');
    });
    EXPECT_EQ(platform::TakeKey(handoff_, kAnswered), 'q');
    presenter.join();
}

TEST_F(TerminalHandoff, PhaseWaitsEndAtTheirLimitOrWhenThePresenterStops) {
    platform::WantPhase(handoff_, TerminalPhase::kSuspended);
    EXPECT_TRUE(Woken());
    EXPECT_EQ(platform::WantedPhase(handoff_), TerminalPhase::kSuspended);
    // A presenter that does not answer.
    EXPECT_EQ(platform::AwaitPhase(handoff_, TerminalPhase::kSuspended, milliseconds(20)),
              TerminalPhase::kStarting);

    std::thread presenter([this] { platform::ReportPhase(handoff_, TerminalPhase::kSuspended); });
    EXPECT_EQ(platform::AwaitPhase(handoff_, TerminalPhase::kSuspended, kAnswered),
              TerminalPhase::kSuspended);
    presenter.join();

    // A presenter that stopped answers every wait, whatever it waits for.
    platform::ReportRefusal(handoff_, "no terminal for us");
    EXPECT_EQ(platform::AwaitPhase(handoff_, TerminalPhase::kRunning, kAnswered), TerminalPhase::kStopped);
    EXPECT_EQ(handoff_.refusal, "no terminal for us");
}

TEST_F(TerminalHandoff, LastWordsAddUpAndAreTakenOnce) {
    platform::AddLastWords(handoff_, "first\n");
    platform::AddLastWords(handoff_, "second\n");
    EXPECT_EQ(platform::TakeLastWords(handoff_), "first\nsecond\n");
    EXPECT_EQ(platform::TakeLastWords(handoff_), "");
}

}  // namespace
