// SPDX-License-Identifier: GPL-3.0-or-later
// Hexadecimal digits: the characters beside the digit ranges are not digits,
// and a value wider than four bits gives the digit of its low four.
#include "decode/hex_digits.h"

#include <gtest/gtest.h>

namespace {

TEST(HexDigits, EveryCharacterReadsAsItsDigitOrAsNone) {
    for (int c = 0; c < 256; ++c) {
        const char character = static_cast<char>(c);
        int expected = -1;
        if (c >= '0' && c <= '9') expected = c - '0';
        if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
        EXPECT_EQ(decode::HexDigitValue(character), expected) << "character " << c;
    }
}

TEST(HexDigits, ADigitIsOfTheLowFourBitsAndReadsBack) {
    const struct {
        unsigned value;
        char digit;
    } cases[] = {{0x0, '0'}, {0x9, '9'}, {0xA, 'A'}, {0xF, 'F'}, {0x10, '0'}, {0x1B, 'B'}, {0xFFFFFFFFu, 'F'}};
    for (const auto& c : cases) {
        EXPECT_EQ(decode::HexDigitOf(c.value), c.digit) << c.value;
        EXPECT_EQ(static_cast<unsigned>(decode::HexDigitValue(c.digit)), c.value & 0x0Fu);
    }
}

}  // namespace
