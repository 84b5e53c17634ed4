// SPDX-License-Identifier: GPL-3.0-or-later
// Escape sequences as ECMA-48 shapes them: Escape [ then parameter bytes
// (0x30 to 0x3F) and intermediate bytes (0x20 to 0x2F) up to one final byte
// (0x40 to 0x7E); Escape O then one character; Escape and any other
// character is that character pressed with Alt.
#include "platform/key_sequence.h"

#include "platform/conio.h"

namespace platform {
namespace {

constexpr uint32_t kEscape = 27;
constexpr uint32_t kLastCodePoint = 0x10FFFF;

bool IsSurrogate(uint32_t character) { return character >= 0xD800 && character <= 0xDFFF; }

// A character on its own, in the codes of the PC's keyboard read.
int KeyOf(uint32_t character) {
    if (character == '\r' || character == '\n') return kEnterKey;
    if (character == 127 || character == 8) return kBackspaceKey;
    // Not a character at all (curses passes on what it could not decode):
    // still one key that was pressed.
    if (character > kLastCodePoint || IsSurrogate(character)) return kFunctionKey;
    return static_cast<int>(character);
}

}  // namespace

int TakeTypedCharacter(KeySequence& sequence, uint32_t character) {
    using Stage = KeySequence::Stage;
    switch (sequence.stage) {
        case Stage::kNone:
            if (character == kEscape) {
                sequence.stage = Stage::kEscape;
                return -1;
            }
            return KeyOf(character);
        case Stage::kEscape:
            if (character == '[') {
                sequence.stage = Stage::kControlSequence;
                return -1;
            }
            if (character == 'O') {
                sequence.stage = Stage::kSingleShift;
                return -1;
            }
            sequence.stage = Stage::kNone;
            return kFunctionKey;
        case Stage::kControlSequence:
            // Parameters and intermediates go on; a final byte ends the
            // sequence, and so does anything that has no place in one,
            // which is then taken as its last character rather than as a
            // key of its own.
            if (character >= 0x20 && character <= 0x3F) return -1;
            sequence.stage = Stage::kNone;
            return kFunctionKey;
        case Stage::kSingleShift: sequence.stage = Stage::kNone; return kFunctionKey;
    }
    sequence.stage = Stage::kNone;
    return kFunctionKey;
}

int EndTypedInput(KeySequence& sequence) {
    const KeySequence::Stage stage = sequence.stage;
    sequence.stage = KeySequence::Stage::kNone;
    switch (stage) {
        case KeySequence::Stage::kNone: return -1;
        case KeySequence::Stage::kEscape: return kEscapeKey;
        default: return kFunctionKey;
    }
}

}  // namespace platform
