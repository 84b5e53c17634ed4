// SPDX-License-Identifier: GPL-3.0-or-later
// The test stand-in for the monitor and keyboard (platform/terminal.h):
// keys come from a queue, nothing is presented (presents are only counted),
// and text printed to the standard streams goes to them unless the test
// puts the streams on the screen. Reading a key from an empty queue fails
// the test. The program runner of terminal.h is fake_program.h's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace fake_terminal {

// The characters of `keys` (UTF-8, as the operator types them; "\r" for
// Enter), each one key.
void QueueKeys(const std::string& keys);
// One key of any code, such as platform::kFunctionKey.
void QueueKey(int key);

// Keys the operator types only once the program waits for one: no key test
// sees them and no discard of waiting keys takes them.
void TypeWhenWaiting(const std::string& keys);
void TypeKeyWhenWaiting(int key);
void ClearKeys();  // also forgets the shell runs, the presents, the key hook, the streams' place and the kept text
size_t KeysLeft();  // both kinds

// Called with each key just before the program takes it, so a test can read
// the screen at the moment the program waits, as an operator would.
void OnKeyRead(std::function<void(int key)> hook);
int ShellRuns();  // how many times the screen was left for a command shell

// How many times the program asked for the screen to be presented.
int Presents();

// Whether standard output and standard error are the display's terminal
// (false until set): true sends printed text onto page 0.
void SetStreamsOnScreen(bool onScreen);

// What platform::PrintWhenStopped kept for the end, as a display would
// print it below the last page.
const std::string& TextWhenStopped();

}  // namespace fake_terminal
