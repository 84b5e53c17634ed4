// SPDX-License-Identifier: GPL-3.0-or-later
// Where the frames of a pass come from: every archive form a station or a
// public archive keeps them in, each read into the same shape, one AX.25
// frame (without flags, check sequence or KISS framing) and its reception
// time when the form records one.
//
// The forms:
// - kiss: a raw capture of quorven's, the received KISS byte stream as it
//   came; with its time index beside it (the capture's name and ".times")
//   every frame gets the arrival time of its closing FEND. The KISS frames
//   of command byte 0x09 that some decoders write in front of each frame
//   (an 8-byte big-endian UTC time in milliseconds) stamp the frame behind
//   them, and take the place of the index for it.
// - satnogs: the frame exports of the SatNOGS database, one frame a line as
//   "2024-03-01 12:34:56|8CA0...": the UTC time, a bar, the frame in
//   hexadecimal. A 'T' between date and time, fractions of a second and a
//   closing 'Z' are read too, as its programming interface writes them.
// - kissutil: the directory that `kissutil -o DIR` fills, one file per frame
//   holding the frame in the monitor text form ("[0] SRC-1>DST,DIGI*:text"),
//   or one such file. The files are taken in the order of their names and
//   each file's modification time is its reception time. The text keeps
//   neither the control field nor the PID, and ends its information field
//   at the first zero byte, so every frame is read as a UI frame with PID F0
//   and the information field as far as the text holds it.
// - hex: a plain hex dump, one frame a line, with or without blanks between
//   the bytes; blank lines and lines that begin with '#' are passed over.
//
// A text line that holds no frame, or a frame shorter than two addresses or
// longer than the frame buffer, is passed over and counted, as the
// de-framer passes over such KISS frames; the count and the first such line
// are reported.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/kiss_deframer.h"

namespace exporter {

enum class InputFormat { Automatic, Kiss, Satnogs, Kissutil, Hex };

// "kiss", "satnogs", "kissutil" and "hex"; nullopt for any other name.
std::optional<InputFormat> InputFormatNamed(const std::string& name);
const char* InputFormatName(InputFormat format);

// What a source passed over, for one report at the end.
struct PassedOver {
    int count = 0;
    std::string first;  // where the first one stood and what was wrong with it
};

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The next frame: its byte count (kMinimumFrame..kMaximumFrame) with its
    // bytes in `frame`, which holds kFrameBufferSize bytes, and its
    // reception time in UTC milliseconds when the form records one. -1 at
    // the end.
    virtual int16_t Next(uint8_t* frame, std::optional<int64_t>& timeMs) = 0;

    virtual InputFormat Format() const = 0;
    const PassedOver& Passed() const { return passed_; }

protected:
    void PassOver(const std::string& where) {
        if (passed_.count++ == 0) passed_.first = where;
    }

private:
    PassedOver passed_;
};

// Opens `path` ("-" for standard input) as `format`, or as the form most of
// its content is when `format` is Automatic (a content of no clear form is
// refused). Throws Failure naming the file and the cause.
std::unique_ptr<FrameSource> OpenFrameSource(const std::string& path, InputFormat format);

}  // namespace exporter
