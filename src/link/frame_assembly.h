// SPDX-License-Identifier: GPL-3.0-or-later
// KISS de-framing of the byte stream into a frame buffer, live from the
// receive ring or from a raw capture file, and the capture tap.
//
// The raw capture file is the received byte stream exactly as it was taken
// from the ring (FENDs, command bytes, escapes and bytes between frames),
// appended one byte per write in mode "ab". Both sources go through one
// de-framer, fed one byte at a time.
#pragma once

#include <cstdint>

#include "platform/runtime.h"

namespace serial {

constexpr uint8_t kFend = 0xC0;
constexpr uint8_t kFesc = 0xDB;
constexpr uint8_t kTfend = 0xDC;
constexpr uint8_t kTfesc = 0xDD;

constexpr int kFrameBufferSize = 300;
constexpr int kMinimumFrame = 14;  // a destination and a source address
// A zero is stored behind the last byte, so one byte of the buffer is kept.
constexpr int kMaximumFrame = kFrameBufferSize - 1;

extern uint32_t FrameDeadline;  // calendar seconds; a live assembly gives up once past it

// The capture switch and its file. Program control turns the capture on and
// off; the tap lives here because only this unit takes bytes from the ring.
// In decode-file mode the same slot holds the input file.
extern bool CaptureActive;
extern platform::Stream* CaptureFile;
// The error number of the write that stopped the capture, 0 while none
// has: a failed write turns the capture off and closes its file at once.
// Program control shows it and clears it when a capture starts again.
extern int CaptureFailure;
// The time index beside the capture (link/time_index.h): the arrival time
// of each FEND the tap writes, by its offset in the capture file.
extern platform::Stream* TimeIndexFile;

// Opens the time index of the capture just opened as `captureName`, its
// offsets continuing from the capture's size. When it cannot be opened the
// capture is closed too (a capture without its times is not begun) and
// false returned with errno set.
bool OpenCaptureTimeIndex(const char* captureName);

// Sees every KISS frame the de-framer closes in a file, delivered or
// dropped: its command byte and the content bytes stored for it (at most
// kMaximumFrame). Readers of capture side channels, such as the reception
// times some decoders write as frames of their own, pass one.
struct CandidateSink {
    void (*closed)(void* context, uint8_t command, const uint8_t* content, int count);
    void* context;
};

// How a live read waits for a byte the ring does not hold yet: polling
// without rest, as the program always did, or asleep until the reader
// thread stores bytes (DESQview mode, which gives its time away). Either
// way the same bytes are taken and the same limit ends the wait.
enum class LinkWait { kPoll, kSleep };

// Next ring byte (0..255) of SelectedPort, waiting until FrameDeadline has
// passed (-1). With the capture on, the byte is appended to CaptureFile,
// and a FEND's arrival time to TimeIndexFile.
int NextLinkByte(LinkWait wait = LinkWait::kPoll);

// Count (14..299) of the next KISS frame from the ring, or -1 when the
// 3-second limit ran out. Frames of fewer than 14 or more than 299 content
// bytes are dropped and the hunt goes on; so is a frame that a new stream
// (a new connection) cuts off, and the hunt begins again at its first byte.
int16_t AssembleLiveFrame(uint8_t* frame, LinkWait wait = LinkWait::kPoll);

// Count of the next frame of the stream, or -1 at its end, on a read error,
// or when no stream is open. `sink`, when given, sees every closed candidate.
int16_t ReadFileFrame(uint8_t* frame, platform::Stream* input, const CandidateSink* sink = nullptr);

void ResetFrameAssembly();

}  // namespace serial
