// The AX.25 header formatter: one frame of FrameBuffer becomes FrameText.
//
// Works in place: callsign bytes are shifted down, SSID bytes become their
// hexadecimal characters, and carriage returns of an I or UI information
// field become line feeds in the buffer itself.
#pragma once

#include <cstdint>

namespace decode {

constexpr int kFrameTextSize = 336;

extern char FrameText[kFrameTextSize];

// Start of the information field of the last UI frame (inside the frame
// buffer), or where the frame handling or the clock comparison moved it.
extern char* InfoPointer;

// The information field of the frame formatted last, I or UI alike (inside
// the frame buffer), or nullptr when it has none. Unlike InfoPointer it never
// points into an earlier frame, so readers of this frame's text use it.
extern char* FrameInfoField;

// `count` must be below the buffer's size: a zero is stored at frame[count].
void FormatFrameText(uint8_t* frame, uint16_t count);

void ResetAx25Header();

}  // namespace decode
