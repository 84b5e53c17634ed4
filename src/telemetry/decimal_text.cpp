// SPDX-License-Identifier: GPL-3.0-or-later
// "%*.3f" of a float without printf.
//
// A float's significand has 24 bits and 1000 needs 10, so the value times
// 1000 is exact in a double's 53 bits: rounding that product to a whole
// number rounds the value to three decimals exactly as printf does (to the
// nearest, ties to even). Every figure of a spacecraft is below 4,294,967
// and so has its thousandths in 32 bits; larger values, nan and inf, and
// texts cut short by the room go through the library's correctly rounded
// conversion, which writes the same text.
//
// The digits are written straight into place, last first: a text built in
// a buffer of its own and then copied was read back with wide loads while
// its single-byte stores were still on their way, which stalled the
// processor on every number.
#include "telemetry/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace telemetry {

namespace {

constexpr double kLargestThousandths = 4294967295.0;  // UINT32_MAX
constexpr size_t kPointAndDecimals = 4;
constexpr char kEightBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// "00" to "99": two digits a step.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// At most 4,294,967 thousands, so seven digits.
size_t WholeDigits(uint32_t whole) {
    size_t digits = 1;
    for (uint32_t bound = 10; whole >= bound; bound *= 10) ++digits;
    return digits;
}

// The digits of `value`, written backwards so that they end at `end`;
// returns where they begin.
char* WriteDigitsBackwards(char* end, uint32_t value) {
    char* p = end;
    while (value >= 100) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * value, 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return p;
}

// Any value: the library's digits, blank-padded to `width`, as far as `room` goes.
size_t FormatAnyValue(char* text, size_t room, float value, size_t width) {
    char digits[kDecimalTextSize];
    const auto count = static_cast<size_t>(
        std::to_chars(digits, digits + sizeof digits, static_cast<double>(value), std::chars_format::fixed, 3)
            .ptr -
        digits);
    const size_t length = std::max(width, count);
    const size_t pad = length - count;
    std::memset(text, ' ', std::min(pad, room));
    if (room > pad) std::memcpy(text + pad, digits, std::min(count, room - pad));
    return length;
}

}  // namespace

size_t FormatThreeDecimals(char* text, size_t room, float value, size_t width) {
    const double magnitude = std::fabs(static_cast<double>(value)) * 1000.0;
    if (!(magnitude <= kLargestThousandths)) return FormatAnyValue(text, room, value, width);  // nan too
    // To the nearest, ties to even: the rounding the program always runs under.
    const auto thousandths = static_cast<uint32_t>(std::rint(magnitude));
    // The sign is the value's own: -0.0004 shows as "-0.000", as printf shows it.
    const bool negative = std::signbit(value);
    const uint32_t whole = thousandths / 1000;
    const size_t length = std::max(width, (negative ? 1 : 0) + WholeDigits(whole) + kPointAndDecimals);
    if (length > room) return FormatAnyValue(text, room, value, width);

    // The blanks in front go as one store where they can, and the digits
    // then overwrite what is not pad.
    if (room >= sizeof kEightBlanks && length <= sizeof kEightBlanks) {
        std::memcpy(text, kEightBlanks, sizeof kEightBlanks);
    } else {
        std::memset(text, ' ', length);
    }
    char* p = text + length - kPointAndDecimals;
    const uint32_t decimals = thousandths - whole * 1000;
    p[0] = '.';
    p[1] = static_cast<char>('0' + decimals / 100);
    std::memcpy(p + 2, kDigitPairs + 2 * (decimals % 100), 2);
    p = WriteDigitsBackwards(p, whole);
    if (negative) *--p = '-';
    return length;
}

std::string ThreeDecimals(float value) {
    char text[kDecimalTextSize];
    return std::string(text, FormatThreeDecimals(text, sizeof text, value, 0));
}

}  // namespace telemetry
