// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of fuzz bytes (arguments split at zero bytes) through the
// argument scan, then the port specification it leaves, and every argument
// as a port specification of any length, through the port parser.
//
// "?" shows the help screen, which ends the program by design; such inputs
// are left out, so the fuzzer does not take the exit for a crash.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/settings.h"
#include "control/startup.h"
#include "fuzz_scratch.h"
#include "link/port_spec.h"
#include "support/program_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_scratch::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> texts(1, "quorven");
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            texts.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    texts.push_back(current);
    for (const std::string& text : texts) {
        if (!text.empty() && text[0] == '?') return 0;
    }

    // Each argument in a heap block of its own exact size, so reading past
    // its zero is caught.
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<char*> argv;
    for (const std::string& text : texts) {
        blocks.push_back(std::make_unique<char[]>(text.size() + 1));
        std::memcpy(blocks.back().get(), text.c_str(), text.size() + 1);
        argv.push_back(blocks.back().get());
    }
    argv.push_back(nullptr);

    ResetProgramState();
    control::ParseCommandLine(argv.data(), TestProgram().settings);
    serial::ParsePortSpec(TestProgram().settings.portSpec.data());
    for (size_t i = 1; i < blocks.size(); ++i) serial::ParsePortSpec(blocks[i].get());
    return 0;
}
