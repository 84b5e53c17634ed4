// SPDX-License-Identifier: GPL-3.0-or-later
// The one KISS de-framer: every source (the receive ring, a raw capture
// file, the export's KISS streams) pushes it the runs of bytes it has, and
// it tells the caller of each frame it closes. Its state lives in a
// KissDeframer that the caller owns, so each source keeps its own and a
// frame cut between two runs is finished by the next.
//
// A FEND that closes a frame also opens the next one, as TNCs send frames
// back to back (C0 00 frame1 C0 00 frame2 C0), and a run of FENDs counts as
// one. The first byte behind the FENDs is the KISS command byte, handed on
// but not stored: frame positions count from the first byte of the AX.25
// destination address. The de-framer knows no clock; a source with a time
// limit or with streams that begin anew (a new connection) tells it so
// with AbandonKissFrame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace serial {

constexpr uint8_t kFend = 0xC0;
constexpr uint8_t kFesc = 0xDB;
constexpr uint8_t kTfend = 0xDC;
constexpr uint8_t kTfesc = 0xDD;

constexpr int kFrameBufferSize = 300;
constexpr int kMinimumFrame = 14;  // a destination and a source address
// A zero is stored behind the last byte, so one byte of the buffer is kept.
constexpr int kMaximumFrame = kFrameBufferSize - 1;

enum class DeframerState : uint8_t {
    kHunt,     // bytes are dropped until a FEND
    kOpen,     // behind a FEND: further FENDs are skipped, the next byte is the command byte
    kContent,  // content is stored until the closing FEND
    kEscape,   // behind a FESC in the content
};

struct KissDeframer {
    uint8_t* frame = nullptr;  // the caller's buffer of kFrameBufferSize bytes
    DeframerState state = DeframerState::kHunt;
    uint8_t command = 0;
    int count = 0;          // content bytes stored so far, at most kMaximumFrame
    bool overflow = false;  // more content came than the buffer can deliver
};

// A frame as its closing FEND leaves it. Only a deliverable one, of 14 to
// 299 content bytes, is a frame for the chain; the others (too short, too
// long) are dropped, but readers of side channels such as the reception
// times some decoders send as frames of their own see them too.
struct KissFrame {
    uint8_t command;
    const uint8_t* content;  // the frame buffer
    int count;               // bytes stored, at most kMaximumFrame
    bool deliverable;
};

// Told of every frame closed. True ends the push right behind that frame's
// closing FEND, so the caller can take the frame out of the buffer before
// the next one is stored over it.
struct KissFrameHandler {
    bool (*closed)(void* context, const KissFrame& frame);
    void* context;
};

// Pushes `length` bytes and returns how many were taken: all of them, or
// fewer when the handler ended the push.
size_t PushKissBytes(KissDeframer& deframer, const uint8_t* bytes, size_t length, const KissFrameHandler& handler);

// Drops the frame being gathered and hunts for a FEND again: a new stream
// begins, or the line went silent in the middle of a frame. True when a
// frame had begun (its command byte had come), which is a frame lost.
bool AbandonKissFrame(KissDeframer& deframer);

// A frame has begun and its closing FEND has not come yet.
bool KissFrameOpen(const KissDeframer& deframer);

// The other way: `count` content bytes as one KISS frame (FEND, the
// command byte, the content with FEND and FESC escaped, FEND) behind what
// `out` holds. A frame the de-framer delivered comes out as the TNC sent
// it, when the TNC escaped only what must be.
void AppendKissFrame(std::vector<uint8_t>& out, uint8_t command, const uint8_t* content, size_t count);

}  // namespace serial
