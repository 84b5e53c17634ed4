// SPDX-License-Identifier: GPL-3.0-or-later
// Talking the TNC into KISS mode at start-up, and out of it at quit.
//
// The delays between the commands are the caller's waits, so this unit
// only sends bytes; only the transmit delay goes to the TNC, in its own
// units of 10 ms. The TNC's answers are never looked at.
#include "link/tnc_control.h"

#include "link/receive_driver.h"
#include "platform/clock.h"
#include "platform/runtime.h"

namespace serial {

namespace {

constexpr uint8_t kBreak = 0x03;  // Ctrl-C: the TNC's command interpreter drops what it had
constexpr uint8_t kKissOn[] = {'K', 'I', 'S', 'S', ' ', 'O', 'N', '\r'};
constexpr uint8_t kRestart[] = {'\r', 'R', 'E', 'S', 'T', 'A', 'R', 'T', '\r'};

// KISS frames on port 0, each opened by a FEND right behind the one that
// closed the frame before: full duplex on, persistence 255, TXDELAY (filled
// in), slot time 0.
constexpr int kTxDelayAt = 11;
constexpr uint8_t kParameters[] = {0xC0, 0xC0, 0x05, 0x01, 0xC0, 0xC0, 0x02, 0xFF, 0xC0,
                                   0xC0, 0x01, 0x00, 0xC0, 0xC0, 0x03, 0x00, 0xC0};
// The TXDELAY frame of that run alone.
constexpr int kTxDelayFrameAt = 9;
constexpr int kTxDelayFrameSize = 4;

// Full duplex off, two carriage returns outside any frame, then the command
// byte FF that takes the TNC out of KISS mode.
constexpr uint8_t kLeaveKiss[] = {0xC0, 0xC0, 0x05, 0x00, 0xC0, 0x0D, 0x0D, 0xC0, 0xC0, 0xC0, 0xFF, 0xC0};

template <size_t N>
void SendBytes(int16_t port, const uint8_t (&bytes)[N]) {
    for (uint8_t byte : bytes) SendByte(port, byte);
}

// A TNC in KISS mode from power-on shares its settings with other
// programs; only what the operator asked for is changed.
void StartKissOnlyTnc(int16_t port, const TncTiming& settings) {
    if (!settings.transmitDelayAsked) {
        platform::PrintOut("\n\nTNC in KISS mode: nothing sent\n");
        return;
    }
    platform::PrintOut("\n\nTNC in KISS mode: TXDELAY sent\n");
    for (int i = kTxDelayFrameAt; i < kTxDelayFrameAt + kTxDelayFrameSize; ++i) {
        SendByte(port, i == kTxDelayAt ? settings.transmitDelay & 0xFF : kParameters[i]);
    }
}

}  // namespace

void StartTnc(int16_t port, const TncTiming& settings, SecondsWait waitSecondsFrom) {
    if (settings.kissOnly) {
        StartKissOnlyTnc(port, settings);
        return;
    }
    platform::PrintOut("\n\nbreak delay\n");
    SendByte(port, kBreak);
    waitSecondsFrom(platform::CalendarSeconds(), settings.breakDelay);
    SendBytes(port, kKissOn);

    // The restart wait counts from here, not from the restart command: after
    // it only what is left of the restart delay is waited for.
    const uint32_t restartStart = platform::CalendarSeconds();
    waitSecondsFrom(restartStart, settings.breakDelay);
    platform::PrintOut("restart delay\n");
    SendBytes(port, kRestart);
    waitSecondsFrom(restartStart, settings.restartDelay);

    uint8_t parameters[sizeof kParameters];
    for (size_t i = 0; i < sizeof kParameters; ++i) parameters[i] = kParameters[i];
    parameters[kTxDelayAt] = static_cast<uint8_t>(settings.transmitDelay & 0xFF);
    SendBytes(port, parameters);

    // The TNC's answers to the commands are not frames; whatever comes after
    // this is left to the frame assembly's hunt for a FEND.
    while (TakeReceivedByte(port) != -1) {
    }
}

void LeaveKissMode(int16_t port) { SendBytes(port, kLeaveKiss); }

}  // namespace serial
