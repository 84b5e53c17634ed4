// SPDX-License-Identifier: GPL-3.0-or-later
// An equation file and a layout file of fuzz bytes, loaded for a satellite
// and then used: frames of every display are decoded against the loaded
// tables, so places and names read from the files reach the screen layer.
//
// Input: the first byte chooses the satellite; the rest is the equation
// file, up to the first "\n====\n", and the layout file after it.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "capture_description.h"
#include "chain/frame_chain.h"
#include "control/frame_handling.h"
#include "decode/ax25_header.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "fuzz_scratch.h"
#include "link/frame_assembly.h"
#include "support/program_state.h"

namespace {

constexpr std::string_view kSeparator = "\n====\n";

// One frame for each display, the WOD marker and the clock comparison;
// telemetry pairs name channels past the table's 90 as well.
constexpr const char* kFrames = R"(
frame PACSAT-1>TLM-1; info 00 00 2A 10 00 72 01 39 02 7B 1D D2 3A 10 59 FF 5A 01 FF 80
frame PACSAT-1>STATUS; info 00 12 00 00 00 00 00 A5 00 00 03 02 00 00 00 00 04 0B 3C 01 07 0E 00 00
frame PACSAT-1>LSTAT; info "I P:0x3D0A o:0 l:24931 f:24931, st:1\r"
frame PACSAT-12>BBSTAT; info "Open: ABCD: Q2XYZ\r"
frame PACSAT-11>PBLIST; info "PB: Q1ABC Q2XYZ\\D\r"
frame PACSAT-1>WOD; info 00 57 01 00 8D F4
frame PACSAT-1>TIME-1; info "PHT: uptime is 132/07:41:22.  Time is Sat May 21 09:05:07 1994\r"
)";

std::vector<std::vector<uint8_t>> Frames;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_scratch::EnterScratchDirectory();
    std::string error;
    if (!capture::BuildFrames(kFrames, Frames, error)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ResetProgramState();
    const uint8_t satellite = data[0] % decode::kSatelliteCount;
    const std::string_view files(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = files.find(kSeparator);
    const std::string_view equations = files.substr(0, split);
    const std::string_view layout =
        split == std::string_view::npos ? std::string_view() : files.substr(split + kSeparator.size());

    // Written under scratch names, so the example files stay for the others.
    fuzz_scratch::WriteFile("EQN", reinterpret_cast<const uint8_t*>(equations.data()), equations.size());
    fuzz_scratch::WriteFile("EQN.CFG", reinterpret_cast<const uint8_t*>(layout.data()), layout.size());
    if (!decode::LoadEquationFile(TestProgram().context, "EQN")) std::abort();
    decode::LoadLayoutFile(TestProgram().context, "EQN.CFG");
    TestProgram().context.CurrentSatellite = satellite;

    static decode::ReceivedFrame received;
    static chain::FrameOutcome outcome;
    for (const chain::FrameMode mode : {chain::FrameMode::Live, chain::FrameMode::Decode}) {
        for (const std::vector<uint8_t>& frame : Frames) {
            std::memcpy(received.buffer, frame.data(), frame.size());
            received.count = static_cast<int16_t>(frame.size());
            decode::FormatFrameText(received);
            chain::MarkWodFrame(received, TestProgram().context, mode);
            chain::DispatchFrame(received, TestProgram().context, mode, outcome);
        }
    }
    ResetProgramState();
    return 0;
}
