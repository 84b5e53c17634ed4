// One frame at a time through the decoding chain, live or from a capture
// file, and its dispatch by key texts to the displays.
#pragma once

#include <cstdint>

namespace control {

enum class FrameMode { Live, Decode };

// Which display a frame went to, so decode mode knows when to pause.
enum class Display { None, Telemetry, Status, Lstat, Bbstat, Pblist, Uptime };

void ProcessLiveFrame();
void DecodeFile();
void PrintFrameText();
void MarkWodFrame(FrameMode mode);
Display DispatchFrame(FrameMode mode, int16_t count);

}  // namespace control
