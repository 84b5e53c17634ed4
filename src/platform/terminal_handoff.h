// SPDX-License-Identifier: GPL-3.0-or-later
// The handoff between the program's flow and the presenter thread that owns
// the terminal (terminal_curses.cpp).
//
// Everything that passes between the two threads passes here, under one
// lock that neither side holds for longer than the copy of a page: the
// newest snapshot of the shown page, the phase the program wants the
// terminal in and the phase the presenter has reached, the text to print
// when the terminal is given back, and the typed keys. A terminal that takes
// no output stops the presenter, never the program: offering a snapshot,
// asking for a phase and taking a key never wait for it, and the waits
// below all have a limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/video.h"

namespace platform {

enum class TerminalPhase : uint8_t {
    kStarting,   // the presenter has not yet looked at the terminal
    kRunning,    // the pages are shown and keys are read
    kSuspended,  // the screen is left to a command shell
    kStopped,    // the terminal is given back, or could not be used
};

// The shown page as it stood, and how many bells had rung by then.
struct ScreenSnapshot {
    VideoPage page;
    uint32_t bells;
};

// Keys typed and not yet taken. While the queue is full the presenter
// leaves further keys to the terminal's own input buffer, so none is lost.
constexpr size_t kKeyQueueSize = 64;

struct TerminalHandoff {
    std::mutex lock;
    std::condition_variable changed;  // a phase reached, a key queued
    // Readable while the presenter has something to do: a snapshot, a phase
    // wanted, room again in a full key queue. An eventfd.
    int wakeDescriptor = -1;

    // From the program to the presenter.
    ScreenSnapshot snapshot{};
    bool snapshotFresh = false;
    TerminalPhase wanted = TerminalPhase::kRunning;
    std::string lastWords;  // printed below the last page when the terminal is given back

    // From the presenter to the program.
    TerminalPhase phase = TerminalPhase::kStarting;
    std::string refusal;  // why the terminal cannot be used, when it stopped at the start
    int keys[kKeyQueueSize]{};
    size_t firstKey = 0;
    size_t keyCount = 0;
};

// Opens the wake descriptor; false when the system has none to give.
bool OpenHandoff(TerminalHandoff& handoff);
void CloseHandoff(TerminalHandoff& handoff);

// The program's side.

// Replaces a snapshot the presenter has not taken yet.
void OfferSnapshot(TerminalHandoff& handoff, const VideoPage& page, uint32_t bells);
void WantPhase(TerminalHandoff& handoff, TerminalPhase phase);
void AddLastWords(TerminalHandoff& handoff, const char* text);
// Waits until the presenter has reached `phase` or has stopped, at most
// `limit`; returns the phase it is in.
TerminalPhase AwaitPhase(TerminalHandoff& handoff, TerminalPhase phase, std::chrono::milliseconds limit);
bool KeyQueued(TerminalHandoff& handoff);
// The oldest key, or -1 when none came within `limit` (zero: none waiting).
int TakeKey(TerminalHandoff& handoff, std::chrono::milliseconds limit);

// The presenter's side.

// The newest snapshot, when one came since the last taken.
bool TakeSnapshot(TerminalHandoff& handoff, ScreenSnapshot& snapshot);
TerminalPhase WantedPhase(TerminalHandoff& handoff);
std::string TakeLastWords(TerminalHandoff& handoff);
void ReportPhase(TerminalHandoff& handoff, TerminalPhase phase);
void ReportRefusal(TerminalHandoff& handoff, const std::string& why);
bool KeyRoom(TerminalHandoff& handoff);
// Queues a key and wakes a program that waits for one or sleeps in its idle
// wait; false, and nothing queued, when the queue is full.
bool QueueKey(TerminalHandoff& handoff, int key);
// Takes back the wakes that have been seen, so the descriptor is quiet again.
void DrainWakes(TerminalHandoff& handoff);

}  // namespace platform
