// SPDX-License-Identifier: GPL-3.0-or-later
// Hexadecimal digits, both ways: the header text writes bytes and SSIDs
// with them, and the status text, the hex line forms and the capture
// descriptions read them.
#pragma once

namespace decode {

// The value of a hexadecimal digit in either case, -1 for any other character.
int HexDigitValue(char c);

// The upper-case digit of the low four bits of `value`; the bits above
// them take no part.
char HexDigitOf(unsigned value);

}  // namespace decode
