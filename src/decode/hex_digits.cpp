// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/hex_digits.h"

namespace decode {

// Maps a hexadecimal digit to its value and back: 'b' gives 11, and 0x1B, masked to 11, gives 'B'.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

char HexDigitOf(unsigned value) {
    return "0123456789ABCDEF"[value & 0x0Fu];
}

}  // namespace decode
