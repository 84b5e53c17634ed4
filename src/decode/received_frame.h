// SPDX-License-Identifier: GPL-3.0-or-later
// One received frame as it travels along the chain: its bytes, their count,
// its printable text and where its information field stands.
//
// Program control owns the record of the live path and the decode-file mode
// (one for both, so what a pointer below was left pointing at carries over
// from frame to frame as it did); the export owns one per capture. Every
// unit of the chain takes it by reference. Positions in `buffer` count from
// the first byte of the AX.25 destination address; the KISS command byte is
// not stored.
#pragma once

#include <cstdint>

#include "link/kiss_deframer.h"

namespace decode {

constexpr int kFrameTextSize = 336;  // 335 characters and the zero
// The header and the longest control description, "NR=7 P/F=1 NS=7 PID=FF",
// take 18 + 22 characters.
constexpr int kHeaderLineSize = 48;

struct ReceivedFrame {
    uint8_t buffer[serial::kFrameBufferSize];  // FrameBuffer; the header formatter stores a zero at `count`
    int16_t count;                             // bytes of the frame delivered last (14..299)
    char text[kFrameTextSize];                 // FrameText
    // The first line of the text as the header formatter wrote it, before
    // the live print or the WOD marker changed the text.
    char headerLine[kHeaderLineSize];
    // InfoPointer: the start of the information field of the last UI frame
    // (inside `buffer`), or where the frame handling or the clock comparison
    // moved it (inside `text`); it stays put over frames that are not UI.
    char* infoPointer;
    // The information field of the frame formatted last, I or UI alike
    // (inside `buffer`), or nullptr when it has none. Unlike infoPointer it
    // never points into an earlier frame, so readers of this frame use it.
    char* infoField;

    ReceivedFrame() : buffer{}, count(0), text{}, headerLine{}, infoPointer(nullptr), infoField(nullptr) {}
    // The pointers point into the record itself: a copy would point into its original.
    ReceivedFrame(const ReceivedFrame&) = delete;
    ReceivedFrame& operator=(const ReceivedFrame&) = delete;
};

// Back to the state of a record never used (test set-up, a fresh decode).
inline void ClearReceivedFrame(ReceivedFrame& frame) {
    for (uint8_t& byte : frame.buffer) byte = 0;
    frame.count = 0;
    for (char& character : frame.text) character = '\0';
    for (char& character : frame.headerLine) character = '\0';
    frame.infoPointer = nullptr;
    frame.infoField = nullptr;
}

}  // namespace decode
