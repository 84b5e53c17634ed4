// SPDX-License-Identifier: GPL-3.0-or-later
// The received-frame files that `kissutil -o DIR` writes: one file per
// frame, holding the frame in the monitor text form
// "[0] SRC-1>DST-2,DIGI-3*:information" and a line feed (a time stamp of
// its -T option may stand inside the brackets). A file's modification
// time is the frame's reception time, its name (the local time of the
// reception) the frames' order.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/frame_source.h"
#include "export/input_file.h"

namespace exporter {

// The frame files of `directory` in the order of their names: every regular
// file whose name does not begin with '.'. Throws Failure when the
// directory cannot be read.
std::vector<std::string> KissutilFiles(const std::string& directory);

// Frames of the files named; `first`, when given, is the first of them
// already open (standard input has no modification time, so no time).
std::unique_ptr<FrameSource> MakeKissutilSource(std::vector<std::string> files, std::unique_ptr<InputFile> first);

// The UI frame (PID F0) of a monitor text, its brackets and line feed
// included, into `frame` of kFrameBufferSize bytes; false with the reason
// in `error` when the text is none or its frame does not fit.
bool FrameOfMonitorText(std::string_view text, uint8_t* frame, int& count, std::string& error);

// A frame file's modification time as its reception time, in UTC
// milliseconds; none for a time outside the years 0000 to 9999, which files
// unpacked from an archive someone made may carry.
std::optional<int64_t> ReceptionTime(const struct timespec& modified);

// Whether a file's first bytes read as a kissutil frame file.
bool IsKissutilText(std::string_view sample);

}  // namespace exporter
