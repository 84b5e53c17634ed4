// SPDX-License-Identifier: GPL-3.0-or-later
// Frames written back out as a KISS file, each preceded by a KISS frame of
// command byte 0x09 holding its reception time (8 bytes, big-endian UTC
// milliseconds), the form the export reads its stamped files in. A frame
// without a reception time has no time frame.
#pragma once

#include <cstdio>

#include "export/pass_decoder.h"

namespace exporter {

void WriteStampedKissFrame(std::FILE* out, const FrameRecord& record);

}  // namespace exporter
