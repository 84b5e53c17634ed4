// SPDX-License-Identifier: GPL-3.0-or-later
// Typed characters into keys: each character one key, an escape sequence
// that curses did not know one key, a lone Escape the Escape key.
#include "platform/key_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/conio.h"

namespace {

constexpr int F = platform::kFunctionKey;

// The keys made of `typed`, a burst of characters, and the end of the
// input after it.
std::vector<int> KeysOf(const std::u32string& typed) {
    platform::KeySequence sequence{};
    std::vector<int> keys;
    for (const char32_t character : typed) {
        const int key = platform::TakeTypedCharacter(sequence, character);
        if (key >= 0) keys.push_back(key);
    }
    const int last = platform::EndTypedInput(sequence);
    if (last >= 0) keys.push_back(last);
    return keys;
}

TEST(KeySequence, OnePressIsOneKey) {
    struct Case {
        const char* what;
        std::u32string typed;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"letters", U"qQ", {'q', 'Q'}},
        {"Enter as CR or LF", U"\r\n", {platform::kEnterKey, platform::kEnterKey}},
        {"Backspace as DEL or BS", U"\x7F\b", {platform::kBackspaceKey, platform::kBackspaceKey}},
        {"a character beyond ASCII", U"\u00E9\u20AC", {0xE9, 0x20AC}},
        {"a lone Escape", U"\x1B", {platform::kEscapeKey}},
        {"a function key with a modifier", U"\x1B[15;2~", {F}},
        {"an arrow of the cursor-key mode", U"\x1BOA", {F}},
        {"a letter pressed with Alt", U"\x1Bx", {F}},
        {"a sequence cut short", U"\x1B[1;", {F}},
        {"keys after a sequence are their own", U"\x1B[A q", {F, ' ', 'q'}},
        {"two sequences back to back", U"\x1B[A\x1B[B", {F, F}},
        {"a control character ends a sequence inside it", U"\x1B[1\x03x", {F, 'x'}},
        {"not a character at all", std::u32string(1, char32_t{0x110000}), {F}},
        {"half a character", std::u32string(1, char32_t{0xD800}), {F}},
    };
    for (const Case& c : cases) EXPECT_EQ(KeysOf(c.typed), c.keys) << c.what;
}

TEST(KeySequence, NothingOpenMeansNoKeyAtTheEnd) {
    platform::KeySequence sequence{};
    EXPECT_EQ(platform::EndTypedInput(sequence), -1);
    EXPECT_EQ(platform::TakeTypedCharacter(sequence, U'\x1B'), -1);
    EXPECT_EQ(platform::EndTypedInput(sequence), platform::kEscapeKey);
    EXPECT_EQ(platform::EndTypedInput(sequence), -1) << "the Escape was given once";
}

}  // namespace
