#include "link/frame_assembly.h"

#include <cstring>

namespace serial {

uint8_t FrameBuffer[kFrameBufferSize];
int16_t FrameCount;
uint32_t FrameDeadline;
bool CaptureActive;
platform::Stream* CaptureFile;

void ResetFrameAssembly() {
    std::memset(FrameBuffer, 0, sizeof FrameBuffer);
    FrameCount = 0;
    FrameDeadline = 0;
    CaptureActive = false;
    CaptureFile = nullptr;
}

}  // namespace serial
