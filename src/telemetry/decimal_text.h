// SPDX-License-Identifier: GPL-3.0-or-later
// The decimal text of the figures of page 1: what printf's "%*.3f" writes
// for a float (widened to double, as printf takes it), without printf.
//
// A telemetry frame shows some thirty such numbers and the power line five,
// and printf's general path was most of what the display cost.
#pragma once

#include <cstddef>
#include <string>

namespace telemetry {

// The widest text without padding: a sign, the 39 digits of the largest
// float, the point and three decimals.
constexpr size_t kDecimalTextSize = 44;

// "%*.3f" of `value` with `width`: its first `room` characters at most go
// into `text`, and the length of the whole text is returned. No zero is
// stored.
size_t FormatThreeDecimals(char* text, size_t room, float value, size_t width);

// "%.3f" of `value`: the page's three decimals without a field width, as
// the tables and the archive's answers write a figure.
std::string ThreeDecimals(float value);

}  // namespace telemetry
