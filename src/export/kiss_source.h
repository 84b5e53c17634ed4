// SPDX-License-Identifier: GPL-3.0-or-later
// Frames of a KISS byte stream: a raw capture, with the times of its index
// beside it, or a stream whose frames each follow a 0x09 time frame.
#pragma once

#include <memory>

#include "export/frame_source.h"
#include "export/input_file.h"
#include "link/time_index.h"

namespace exporter {

constexpr uint8_t kTimeStampCommand = 0x09;
constexpr int kTimeStampSize = 8;

// `index`, when given, is read as the frames are.
std::unique_ptr<FrameSource> MakeKissSource(std::unique_ptr<InputFile> input,
                                            std::unique_ptr<serial::TimeIndexStream> index);

}  // namespace exporter
