// SPDX-License-Identifier: GPL-3.0-or-later
// The test stand-in for platform/terminal: keys come from a queue that the
// test fills, nothing is presented, and the screen is never left.
#include "platform/fake/fake_terminal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/terminal.h"

namespace {

std::deque<int> Keys;
std::deque<int> LaterKeys;
int Shells = 0;
int PresentCount = 0;
bool StreamsOnScreen = false;
std::string KeptText;
std::function<void(int)> KeyHook;

// The code points of UTF-8 text; a byte that starts no character is a key
// of its own, as a terminal in another encoding would send it.
void QueueCharacters(std::deque<int>& queue, const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 1;
        if (length == 1 || i + length > text.size()) {
            queue.push_back(lead);
            ++i;
            continue;
        }
        int character = lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k)
            character = (character << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        queue.push_back(character);
        i += length;
    }
}

}  // namespace

namespace fake_terminal {

void QueueKeys(const std::string& keys) { QueueCharacters(Keys, keys); }

void QueueKey(int key) { Keys.push_back(key); }

void TypeWhenWaiting(const std::string& keys) { QueueCharacters(LaterKeys, keys); }

void TypeKeyWhenWaiting(int key) { LaterKeys.push_back(key); }

void ClearKeys() {
    Keys.clear();
    LaterKeys.clear();
    Shells = 0;
    PresentCount = 0;
    StreamsOnScreen = false;
    KeptText.clear();
    KeyHook = nullptr;
}

void OnKeyRead(std::function<void(int key)> hook) { KeyHook = std::move(hook); }

size_t KeysLeft() { return Keys.size() + LaterKeys.size(); }

int ShellRuns() { return Shells; }

int Presents() { return PresentCount; }

void SetStreamsOnScreen(bool onScreen) { StreamsOnScreen = onScreen; }

const std::string& TextWhenStopped() { return KeptText; }

}  // namespace fake_terminal

namespace platform {

std::string StartTerminal() { return {}; }
void StopTerminal() {}
void PrintWhenStopped(const char* text) {
    if (text != nullptr) KeptText += text;
}
bool StreamOnScreen(int /*descriptor*/) { return StreamsOnScreen; }
void PresentScreen() { ++PresentCount; }

bool TerminalKeyWaiting() { return !Keys.empty(); }

int TerminalReadKey() {
    if (Keys.empty() && !LaterKeys.empty()) {
        Keys.push_back(LaterKeys.front());
        LaterKeys.pop_front();
    }
    if (Keys.empty()) {
        // A real terminal would wait for ever: the test forgot to queue a key.
        std::fprintf(stderr,
                     "fake terminal: the program waits for a key but the test queued none "
                     "(fake_terminal::QueueKeys)\n");
        std::abort();
    }
    const int key = Keys.front();
    Keys.pop_front();
    if (KeyHook) KeyHook(key);
    return key;
}

int TerminalInputDescriptor() { return -1; }

void SuspendTerminal() { ++Shells; }
void ResumeTerminal() {}

}  // namespace platform
