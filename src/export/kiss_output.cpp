// SPDX-License-Identifier: GPL-3.0-or-later
// KISS frames with their time frames.
#include "export/kiss_output.h"

#include <vector>

#include "export/kiss_source.h"
#include "link/kiss_deframer.h"

namespace exporter {

namespace {

void WriteKissFrame(std::FILE* out, uint8_t command, const uint8_t* content, size_t count) {
    std::vector<uint8_t> frame;
    serial::AppendKissFrame(frame, command, content, count);
    std::fwrite(frame.data(), 1, frame.size(), out);
}

}  // namespace

void WriteStampedKissFrame(std::FILE* out, const FrameRecord& record) {
    if (record.hasTime && record.timeMs >= 0) {
        uint8_t stamp[kTimeStampSize];
        const auto timeMs = static_cast<uint64_t>(record.timeMs);
        for (int i = 0; i < kTimeStampSize; ++i) stamp[i] = static_cast<uint8_t>(timeMs >> (8 * (7 - i)));
        WriteKissFrame(out, kTimeStampCommand, stamp, sizeof stamp);
    }
    WriteKissFrame(out, 0x00, record.bytes.data(), record.bytes.size());
}

}  // namespace exporter
