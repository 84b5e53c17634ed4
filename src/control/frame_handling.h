// One frame at a time through the decoding chain, live or from a capture
// file, and its dispatch by key texts to the displays.
#pragma once

#include <cstdint>

namespace control {

enum class FrameMode { Live, Decode };

void ProcessLiveFrame();
void DecodeFile();
void PrintFrameText();
void MarkWodFrame(FrameMode mode);
void DispatchFrame(FrameMode mode, int16_t count);

}  // namespace control
