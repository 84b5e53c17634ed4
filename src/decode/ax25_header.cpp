#include "decode/ax25_header.h"

namespace decode {

char FrameText[kFrameTextSize];
char* InfoPointer;
char* FrameInfoField;

void ResetAx25Header() {
    FrameText[0] = '\0';
    InfoPointer = nullptr;
    FrameInfoField = nullptr;
}

}  // namespace decode
