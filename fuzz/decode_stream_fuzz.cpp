// SPDX-License-Identifier: GPL-3.0-or-later
// A raw capture file of fuzz bytes through the decode-file mode as the
// operator runs it: the file prompt, ReadFileFrame, FormatFrameText,
// IdentifySatellite with the example files, MarkWodFrame and the dispatch
// into every display, with time recording on so "TIMEDIFF.DAT" is written.
//
// The keys are typed only when the program waits: the file name, then a
// space at every status pause and at the file's end. A frame needs a FEND of
// its own, so there are never more pauses than FENDs.
#include <algorithm>
#include <cstdio>
#include <string>

#include "control/frame_handling.h"
#include "control/settings.h"
#include "fuzz_scratch.h"
#include "link/frame_assembly.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_terminal.h"
#include "platform/runtime.h"
#include "support/program_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_scratch::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetProgramState();
    fake_clock::Set(770000000);
    TestProgram().settings.recordTimeData = true;
    std::remove("TIMEDIFF.DAT");
    fuzz_scratch::WriteFile("capture.kiss", data, size);

    const size_t pauses = static_cast<size_t>(std::count(data, data + size, serial::kFend)) + 1;
    fake_terminal::TypeWhenWaiting("capture.kiss\r" + std::string(pauses, ' '));
    control::DecodeFile(TestProgram());
    platform::CloseAllStreams();
    return 0;
}
