// SPDX-License-Identifier: GPL-3.0-or-later
// The text forms that hold one frame a line: the SatNOGS database's frame
// exports ("TIME|HEX") and plain hex dumps.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "export/frame_source.h"
#include "export/input_file.h"

namespace exporter {

std::unique_ptr<FrameSource> MakeSatnogsSource(std::unique_ptr<InputFile> input);
std::unique_ptr<FrameSource> MakeHexSource(std::unique_ptr<InputFile> input);

// "2024-03-01 12:34:56", "2024-03-01T12:34:56.250Z" and the forms between,
// as UTC milliseconds.
std::optional<int64_t> ParseUtcTime(std::string_view text);

// The bytes of a hex text, a byte's two digits together and blanks or tabs
// between bytes allowed; false for anything else, an odd digit included.
// At most `room` bytes are stored; `count` is the whole number of bytes.
bool ParseHexBytes(std::string_view text, uint8_t* bytes, int room, int& count);

// What a line of each form looks like, for telling the forms apart: a
// date, a bar and hex digits; hex digits, enough for two addresses.
bool IsSatnogsLine(std::string_view line);
bool IsHexLine(std::string_view line);

}  // namespace exporter
