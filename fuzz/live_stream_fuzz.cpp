// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz bytes as the TNC's stream: they wait in the receive ring and the main
// loop's live path takes them frame by frame (AssembleLiveFrame, the header,
// the identification, the WOD marker, printing and the live dispatch), with
// the capture on and time recording on.
//
// The capture must then hold every byte taken from the ring, exactly: a
// difference is a lost or invented byte, and the target stops on it. The
// ring tells apart at most 4,095 waiting bytes, so longer inputs are cut.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "control/frame_handling.h"
#include "control/settings.h"
#include "fuzz_scratch.h"
#include "link/frame_assembly.h"
#include "link/receive_driver.h"
#include "platform/fake/fake_clock.h"
#include "platform/runtime.h"
#include "support/program_state.h"

namespace {

constexpr const char* kCaptureName = "live.kiss";

// Stands still while bytes wait and moves on a second at each read once the
// ring is empty, so the last call runs into its time limit at once.
uint32_t Now;
uint32_t DrainingClock() {
    if (serial::ReceiveDataWaiting(0) == 0) ++Now;
    return Now;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_scratch::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetProgramState();
    Now = 770000000;
    fake_clock::Script(DrainingClock);
    control::ProgramSettings.recordTimeData = true;
    std::remove("TIMEDIFF.DAT");
    std::remove(kCaptureName);

    serial::InstallReceiveDriver(0);  // no device: the bare ring
    if (!platform::OpenStream(serial::CaptureFile, kCaptureName, "ab")) std::abort();
    serial::CaptureActive = true;

    if (size > serial::kRingSize - 1) size = serial::kRingSize - 1;
    for (size_t i = 0; i < size; ++i) serial::ReceiveHandler(0, data[i], 0);
    while (serial::ReceiveDataWaiting(0) != 0) control::ProcessLiveFrame();

    platform::CloseAllStreams();
    const std::string captured = fuzz_scratch::ReadFile(kCaptureName);
    if (captured != std::string(reinterpret_cast<const char*>(data), size)) {
        std::fprintf(stderr, "capture holds %zu bytes, the ring was given %zu\n", captured.size(), size);
        std::abort();
    }
    ResetProgramState();
    return 0;
}
