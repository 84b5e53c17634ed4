// SPDX-License-Identifier: GPL-3.0-or-later
// The file reader, pushing the KISS de-framer a capture's bytes at a time.
#include "link/frame_assembly.h"

#include <algorithm>

#include "platform/runtime.h"

namespace serial {

bool StopAtFrame(void* context, const KissFrame& frame) {
    if (!frame.deliverable) return false;
    *static_cast<int16_t*>(context) = static_cast<int16_t>(frame.count);
    return true;
}

namespace {

struct FileFrame {
    int16_t count;
    const CandidateSink* sink;
};

bool TakeFileFrame(void* context, const KissFrame& frame) {
    auto& found = *static_cast<FileFrame*>(context);
    if (found.sink != nullptr) found.sink->closed(found.sink->context, frame);
    return StopAtFrame(&found.count, frame);
}

}  // namespace

int16_t ReadFileFrame(KissDeframer& deframer, platform::Stream* input, const CandidateSink* sink, FileCuts* cuts) {
    if (input == nullptr) return -1;  // nothing open reads as an empty file
    FileFrame found{-1, sink};
    const KissFrameHandler handler{TakeFileFrame, &found};
    const uint8_t* bytes = nullptr;
    for (size_t available; (available = platform::StreamPeek(input, &bytes)) > 0;) {
        if (cuts != nullptr) {
            const uint64_t offset = platform::StreamOffset(input);
            for (; cuts->next != cuts->end && *cuts->next <= offset; ++cuts->next) {
                if (*cuts->next == offset) AbandonKissFrame(deframer);
            }
            // A run ends at the next cut.
            if (cuts->next != cuts->end) available = std::min<uint64_t>(available, *cuts->next - offset);
        }
        platform::StreamSkip(input, PushKissBytes(deframer, bytes, available, handler));
        if (found.count >= 0) return found.count;
    }
    return -1;
}

}  // namespace serial
