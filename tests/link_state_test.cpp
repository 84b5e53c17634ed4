// SPDX-License-Identifier: GPL-3.0-or-later
// The lines that tell the operator about the link: one when it goes, one
// when it is back, however often it was tried or how the main flow's looks
// fell, the bytes the device's own buffer lost, and the frames the live
// path abandoned.
#include "link/link_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "link/port_spec.h"
#include "platform/fake/fake_serial_port.h"
#include "support/program_state.h"

namespace {

using Lines = std::vector<std::string>;

// The live path's count of abandoned frames, as the main loop passes it.
uint32_t Abandoned;
serial::LinkTold Told;

class LinkStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        Abandoned = 0;
        Told = serial::LinkTold{};
        setenv("QUORVEN_COM1", "kiss:tcp:127.0.0.1:8001", 1);
    }
    void TearDown() override {
        unsetenv("QUORVEN_COM1");
        ResetProgramState();
    }
    static void Open() { ASSERT_EQ(platform::SerialInitialise(0, 0xC3), ""); }
    // What the main flow would print at its next look.
    static Lines Look() {
        Lines lines;
        char line[serial::kLinkStateLineSize];
        while (serial::NextLinkStateLine(0, Told, Abandoned, line, sizeof line)) lines.emplace_back(line);
        return lines;
    }
};

const std::string kLost = "*** link lost: tcp:127.0.0.1:8001, retrying";
const std::string kRestored = "*** link restored";

TEST_F(LinkStateTest, OneLineForEachChangeHoweverOftenTheMainFlowLooks) {
    struct Step {
        std::function<void()> device;  // what happens before the look
        Lines told;
    };
    const Step steps[] = {
        {[] {}, {}},
        {[] { fake_serial::SetConnected(0, false); }, {kLost}},
        {[] {}, {}},  // retried, still away: nothing more
        {[] { fake_serial::SetConnected(0, true); }, {kRestored}},
        {[] {}, {}},
        // Gone and back between two looks: both are told.
        {[] {
             fake_serial::SetConnected(0, false);
             fake_serial::SetConnected(0, true);
         },
         {kLost, kRestored}},
        {[] { fake_serial::LoseBytes(0, 312); },
         {"*** 312 bytes lost on tcp:127.0.0.1:8001 (receive buffer overrun)"}},
        {[] { fake_serial::LoseBytes(0, 1); }, {"*** 1 byte lost on tcp:127.0.0.1:8001 (receive buffer overrun)"}},
        {[] {}, {}},
        {[] { Abandoned = 1; }, {"*** 1 frame abandoned on tcp:127.0.0.1:8001 (cut off before its end)"}},
        {[] {}, {}},
        {[] { Abandoned = 4; }, {"*** 3 frames abandoned on tcp:127.0.0.1:8001 (cut off before its end)"}},
    };
    Open();
    int number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(number++);
        step.device();
        EXPECT_EQ(Look(), step.told);
    }
}

TEST_F(LinkStateTest, FirstConnectionThatFailsIsToldAtOnceAndOnlyOnce) {
    fake_serial::StartDisconnected(0);
    Open();
    EXPECT_EQ(Look(), (Lines{"*** link down: tcp:127.0.0.1:8001, retrying"}));
    EXPECT_EQ(Look(), Lines{});
    fake_serial::SetConnected(0, true);
    EXPECT_EQ(Look(), (Lines{"*** link up: tcp:127.0.0.1:8001"}));
    fake_serial::SetConnected(0, false);
    EXPECT_EQ(Look(), Lines{kLost});
}

// A port with no device open (the bare ring of the tests, a failed
// opening) has nothing to tell.
TEST_F(LinkStateTest, NoDeviceNoLines) {
    EXPECT_EQ(Look(), Lines{});
    Open();
    platform::SerialStop(0);
    EXPECT_EQ(Look(), Lines{});
}

}  // namespace
