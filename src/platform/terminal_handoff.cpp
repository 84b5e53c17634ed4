// SPDX-License-Identifier: GPL-3.0-or-later
// The handoff's lock, queue and wakes. The lock is only ever held to copy
// or change the fields; every wait on the condition has a limit.
#include "platform/terminal_handoff.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

#include "platform/idle.h"

namespace platform {
namespace {

using Guard = std::unique_lock<std::mutex>;

void Wake(TerminalHandoff& handoff) {
    if (handoff.wakeDescriptor < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(handoff.wakeDescriptor, &one, sizeof one);
}

}  // namespace

bool OpenHandoff(TerminalHandoff& handoff) {
    handoff.wakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return handoff.wakeDescriptor >= 0;
}

void CloseHandoff(TerminalHandoff& handoff) {
    if (handoff.wakeDescriptor >= 0) close(handoff.wakeDescriptor);
    handoff.wakeDescriptor = -1;
}

void OfferSnapshot(TerminalHandoff& handoff, const VideoPage& page, uint32_t bells) {
    {
        Guard guard(handoff.lock);
        std::memcpy(&handoff.snapshot.page, &page, sizeof page);
        handoff.snapshot.bells = bells;
        handoff.snapshotFresh = true;
    }
    Wake(handoff);
}

void WantPhase(TerminalHandoff& handoff, TerminalPhase phase) {
    {
        Guard guard(handoff.lock);
        handoff.wanted = phase;
    }
    Wake(handoff);
}

void AddLastWords(TerminalHandoff& handoff, const char* text) {
    Guard guard(handoff.lock);
    handoff.lastWords += text;
}

TerminalPhase AwaitPhase(TerminalHandoff& handoff, TerminalPhase phase, std::chrono::milliseconds limit) {
    Guard guard(handoff.lock);
    handoff.changed.wait_for(
        guard, limit, [&] { return handoff.phase == phase || handoff.phase == TerminalPhase::kStopped; });
    return handoff.phase;
}

bool KeyQueued(TerminalHandoff& handoff) {
    Guard guard(handoff.lock);
    return handoff.keyCount > 0;
}

int TakeKey(TerminalHandoff& handoff, std::chrono::milliseconds limit) {
    bool wasFull = false;
    int key = -1;
    {
        Guard guard(handoff.lock);
        if (!handoff.changed.wait_for(guard, limit, [&] { return handoff.keyCount > 0; })) return -1;
        wasFull = handoff.keyCount == kKeyQueueSize;
        key = handoff.keys[handoff.firstKey];
        handoff.firstKey = (handoff.firstKey + 1) % kKeyQueueSize;
        --handoff.keyCount;
    }
    // The presenter stopped reading the terminal while there was no room.
    if (wasFull) Wake(handoff);
    return key;
}

bool TakeSnapshot(TerminalHandoff& handoff, ScreenSnapshot& snapshot) {
    Guard guard(handoff.lock);
    if (!handoff.snapshotFresh) return false;
    std::memcpy(&snapshot, &handoff.snapshot, sizeof snapshot);
    handoff.snapshotFresh = false;
    return true;
}

TerminalPhase WantedPhase(TerminalHandoff& handoff) {
    Guard guard(handoff.lock);
    return handoff.wanted;
}

std::string TakeLastWords(TerminalHandoff& handoff) {
    Guard guard(handoff.lock);
    std::string words;
    words.swap(handoff.lastWords);
    return words;
}

void ReportPhase(TerminalHandoff& handoff, TerminalPhase phase) {
    {
        Guard guard(handoff.lock);
        handoff.phase = phase;
    }
    handoff.changed.notify_all();
}

void ReportRefusal(TerminalHandoff& handoff, const std::string& why) {
    {
        Guard guard(handoff.lock);
        handoff.refusal = why;
        handoff.phase = TerminalPhase::kStopped;
    }
    handoff.changed.notify_all();
}

bool KeyRoom(TerminalHandoff& handoff) {
    Guard guard(handoff.lock);
    return handoff.keyCount < kKeyQueueSize;
}

bool QueueKey(TerminalHandoff& handoff, int key) {
    {
        Guard guard(handoff.lock);
        if (handoff.keyCount == kKeyQueueSize) return false;
        handoff.keys[(handoff.firstKey + handoff.keyCount) % kKeyQueueSize] = key;
        ++handoff.keyCount;
    }
    handoff.changed.notify_all();
    IdleWake();
    return true;
}

void DrainWakes(TerminalHandoff& handoff) {
    if (handoff.wakeDescriptor < 0) return;
    uint64_t count;
    while (read(handoff.wakeDescriptor, &count, sizeof count) > 0) {
    }
}

}  // namespace platform
