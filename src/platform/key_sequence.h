// SPDX-License-Identifier: GPL-3.0-or-later
// Typed characters into keys: one press, one key.
//
// curses hands over each function key that the terminal's description
// lists as one key code. A key it does not know (a function key with a
// modifier the description leaves out, a letter pressed with Alt) reaches it
// as an escape sequence, which it passes on as Escape followed by the
// sequence's characters: at a pause that would be a step for the Escape and
// a phantom step for every character after it. Here such a sequence makes
// one key, kFunctionKey, and every other character a key of its own.
#pragma once

#include <cstdint>

namespace platform {

// Where an escape sequence stands between one typed character and the next.
struct KeySequence {
    enum class Stage : uint8_t {
        kNone,             // no sequence open
        kEscape,           // Escape, nothing after it yet
        kControlSequence,  // Escape [ and its parameters, until the final character
        kSingleShift,      // Escape O, one character to come
    };
    Stage stage;
};

// Takes one typed character (a Unicode code point, as curses reads it) and
// returns the key it makes, in the codes platform::GetCh returns, or -1
// while it is part of an escape sequence that is not complete.
int TakeTypedCharacter(KeySequence& sequence, uint32_t character);

// Nothing more has been typed: a lone Escape is the Escape key, a sequence
// cut short is one kFunctionKey, and without an open sequence the answer is
// -1. The sequence is closed afterwards.
int EndTypedInput(KeySequence& sequence);

}  // namespace platform
