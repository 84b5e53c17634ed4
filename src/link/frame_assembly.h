// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of raw capture files, pushing the one de-framer
// (link/kiss_deframer.h) as the live path does (link/live_assembly.h).
// Bytes in, frames out: nothing here waits, presents or writes a file, and
// nothing here touches a port.
#pragma once

#include <cstdint>

#include "link/kiss_deframer.h"
#include "platform/runtime.h"

namespace serial {

// The handler of a de-framer that stops at each frame it delivers, with
// the frame's count in the int16_t `context` points to.
bool StopAtFrame(void* context, const KissFrame& frame);

// Sees every KISS frame the file reader closes, delivered or dropped.
// Readers of capture side channels, such as the reception times some
// decoders write as frames of their own, pass one.
struct CandidateSink {
    void (*closed)(void* context, const KissFrame& frame);
    void* context;
};

// The offsets of a capture at which the live path hunted afresh (the cuts
// of its time index, ascending), for the file reader to do the same; `next`
// moves on as the file is read.
struct FileCuts {
    const uint64_t* next;
    const uint64_t* end;
};

// Count of the next frame of the stream, or -1 at its end, on a read error,
// or when no stream is open. The de-framer keeps its state between calls,
// so a FEND shared by two frames serves both. `sink`, when given, sees
// every closed frame; `cuts`, when given, drop the frames live reception
// gave up.
int16_t ReadFileFrame(KissDeframer& deframer, platform::Stream* input, const CandidateSink* sink = nullptr,
                      FileCuts* cuts = nullptr);

}  // namespace serial
