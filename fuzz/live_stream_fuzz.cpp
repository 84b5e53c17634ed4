// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz bytes as the TNC's stream: they wait in the receive ring and the main
// loop's live path takes them frame by frame (AssembleLiveFrame pushing the
// KISS de-framer, the header, the identification, the WOD marker, printing
// and the live dispatch), with the capture on and time recording on. The
// bytes come in reads whose sizes, gaps (some longer than the silence that
// gives a frame up) and new streams the bytes themselves choose.
//
// The capture must then hold every byte taken from the ring, exactly: a
// difference is a lost or invented byte, and the target stops on it. The
// ring tells apart at most 4,095 waiting bytes, so longer inputs are cut.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chain/capture_tap.h"
#include "control/frame_handling.h"
#include "control/settings.h"
#include "fuzz_scratch.h"
#include "link/live_assembly.h"
#include "link/receive_driver.h"
#include "platform/fake/fake_clock.h"
#include "platform/runtime.h"
#include "support/program_state.h"

namespace {

constexpr const char* kCaptureName = "live.kiss";

uint32_t Now;
uint32_t StillClock() { return Now; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_scratch::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetProgramState();
    Now = 770000000;
    fake_clock::Script(StillClock);
    TestProgram().settings.recordTimeData = true;
    std::remove("TIMEDIFF.DAT");
    std::remove(kCaptureName);

    serial::InstallReceiveDriver(0);  // no device: the bare ring
    if (!platform::OpenStream(TestProgram().capture.file, kCaptureName, "ab")) std::abort();
    TestProgram().capture.active = true;

    if (size > serial::kRingSize - 1) size = serial::kRingSize - 1;
    int64_t arrival = int64_t{Now} * 1000;
    for (size_t at = 0; at < size;) {
        // The byte at a read's start sets its size (1 to 64), and whether a
        // silence or a new stream comes before it.
        const uint8_t choice = data[at];
        const size_t length = std::min<size_t>(size - at, 1 + choice % 64);
        arrival += choice >= 0xF0 ? 4000 : 10;
        serial::ReceiveBytes(0, {data + at, nullptr, length, arrival, choice >= 0xF8});
        at += length;
        while (serial::ReceiveDataWaiting(0) != 0) control::ProcessLiveFrame(TestProgram());
    }
    Now = static_cast<uint32_t>(arrival / 1000) + 10;
    control::WatchLiveSilence(TestProgram());

    platform::CloseAllStreams();
    const std::string captured = fuzz_scratch::ReadFile(kCaptureName);
    if (captured != std::string(reinterpret_cast<const char*>(data), size)) {
        std::fprintf(stderr, "capture holds %zu bytes, the ring was given %zu\n", captured.size(), size);
        std::abort();
    }
    ResetProgramState();
    return 0;
}
