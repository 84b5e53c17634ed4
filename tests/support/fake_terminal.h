// The test stand-in for the monitor and keyboard: keys come from a queue,
// nothing is presented, and a program "run on the terminal" is only noted.
// Reading a key from an empty queue fails the test.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fake_terminal {

void QueueKeys(const std::string& keys);  // "\r" for Enter

// Keys the operator types only once the program waits for one: no key test
// sees them and no discard of waiting keys takes them.
void TypeWhenWaiting(const std::string& keys);
void ClearKeys();  // also forgets the shell runs, the noted program and the streams' place
size_t KeysLeft();  // both kinds

// Called with each key just before the program takes it, so a test can read
// the screen at the moment the program waits, as an operator would.
void OnKeyRead(std::function<void(int key)> hook);
int ShellRuns();  // how many times the command interpreter was started

// Whether standard output and standard error are the display's terminal
// (false until set): true sends printed text onto page 0.
void SetStreamsOnScreen(bool onScreen);

// The status the next "run" program returns, and the arguments it had.
void SetProgramStatus(int status);
const std::vector<std::string>& LastProgramArguments();

}  // namespace fake_terminal
