// The test stand-in for the monitor and keyboard: keys come from a queue,
// nothing is presented. Reading a key from an empty queue fails the test.
#pragma once

#include <string>

namespace fake_terminal {

void QueueKeys(const std::string& keys);  // "\r" for Enter
void ClearKeys();
size_t KeysLeft();
int ShellRuns();  // how many times the command interpreter was started

}  // namespace fake_terminal
