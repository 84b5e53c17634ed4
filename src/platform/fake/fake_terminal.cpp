// The test stand-in for platform/terminal: keys come from a queue that the
// test fills, nothing is presented, and the screen is never left.
#include "platform/fake/fake_terminal.h"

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
std::function<void(int)> KeyHook;

}  // namespace

namespace fake_terminal {

void QueueKeys(const std::string& keys) {
    for (const char key : keys) Keys.push_back(static_cast<unsigned char>(key));
}

void TypeWhenWaiting(const std::string& keys) {
    for (const char key : keys) LaterKeys.push_back(static_cast<unsigned char>(key));
}

void ClearKeys() {
    Keys.clear();
    LaterKeys.clear();
    Shells = 0;
    PresentCount = 0;
    StreamsOnScreen = false;
    KeyHook = nullptr;
}

void OnKeyRead(std::function<void(int key)> hook) { KeyHook = std::move(hook); }

size_t KeysLeft() { return Keys.size() + LaterKeys.size(); }

int ShellRuns() { return Shells; }

int Presents() { return PresentCount; }

void SetStreamsOnScreen(bool onScreen) { StreamsOnScreen = onScreen; }

}  // namespace fake_terminal

namespace platform {

void StartTerminal() {}
void StopTerminal() {}
bool StandardStreamsOnScreen() { return StreamsOnScreen; }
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
