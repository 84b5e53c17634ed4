// SPDX-License-Identifier: GPL-3.0-or-later
// The time index beside a capture, as the export reads it (whole, and as a
// stream beside the capture) and as a new capture appended to the same
// file continues it. Whatever the file held, both readers give the same
// times, an entry written after opening it is read back, and every offset
// the reader kept gives its time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_scratch.h"
#include "link/time_index.h"
#include "platform/runtime.h"

namespace {

constexpr const char kCapture[] = "capture.kiss";
constexpr uint64_t kOffset = 0x7FFFFFFFFFFFFFFEull;
constexpr int64_t kTimeMs = -1234567;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_scratch::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string index = serial::TimeIndexName(kCapture);
    fuzz_scratch::WriteFile(index.c_str(), data, size);

    const serial::TimeIndex read = serial::LoadTimeIndex(kCapture);
    if (read.Size() > size) std::abort();

    // Read beside the capture, offset after offset, the index gives what it
    // gives read whole.
    {
        serial::TimeIndexStream stream(kCapture);
        if (stream.Cuts() != read.Cuts() || stream.Empty() != read.Empty()) std::abort();
        for (uint64_t offset = 0; offset < 64; ++offset) {
            if (stream.TimeAt(offset) != read.TimeAt(offset)) std::abort();
        }
    }

    // Appended to as a capture of some bytes already, which keeps what the
    // index says of them when it is one.
    platform::Stream* slot = nullptr;
    if (!serial::OpenTimeIndex(slot, kCapture, 1)) std::abort();
    serial::WriteTimeIndexEntry(slot, kOffset, kTimeMs);
    platform::CloseStream(slot);

    const serial::TimeIndex continued = serial::LoadTimeIndex(kCapture);
    if (continued.TimeAt(kOffset) != kTimeMs) std::abort();
    // Nothing the reader kept is lost by going on.
    if (continued.Size() < read.Size() + (read.TimeAt(kOffset) ? 0 : 1)) std::abort();
    platform::CloseAllStreams();
    return 0;
}
