// SPDX-License-Identifier: GPL-3.0-or-later
// Key texts found in one pass against strstr, which they stand in for:
// first places, keys that share their first byte or overlap, keys cut by the
// end of the text, keys not wanted, and texts of every length.
#include "decode/key_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using decode::KeyTexts;
using decode::kNoPlace;

size_t StrstrPlace(const std::string& text, const char* key) {
    const char* found = std::strstr(text.c_str(), key);
    return found == nullptr ? kNoPlace : static_cast<size_t>(found - text.c_str());
}

TEST(KeyTextsTest, PlacesOfTheKeysOfAFrame) {
    const KeyTexts keys{"-1>TLM", "-1>STATUS", "uptime", "DOVE"};
    struct Case {
        const char* text;
        std::vector<size_t> places;
    };
    const Case cases[] = {
        {"DOVE-1>TLM-1  UI: PID=F0 \n", {4, kNoPlace, kNoPlace, 0}},
        {"PACSAT-1>STATUS  UI: PID=F0 \nuptime uptime", {kNoPlace, 6, 29, kNoPlace}},
        // A key cut short by the end of the text is not there.
        {"x-1>STAT", {kNoPlace, kNoPlace, kNoPlace, kNoPlace}},
        {"uptim", {kNoPlace, kNoPlace, kNoPlace, kNoPlace}},
        // Case matters, and the first of two places counts.
        {"Dove DOVE -1>TLM -1>TLM", {10, kNoPlace, kNoPlace, 5}},
        {"", {kNoPlace, kNoPlace, kNoPlace, kNoPlace}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const KeyTexts::Places places = keys.Find(c.text);
        for (size_t k = 0; k < c.places.size(); ++k) EXPECT_EQ(places[k], c.places[k]) << "key " << k;
    }
}

TEST(KeyTextsTest, KeysNotWantedAreNotLookedFor) {
    const KeyTexts keys{"PACSAT", "DOVE", "WEBER"};
    const KeyTexts::Places places = keys.Find("DOVE-1>QST PACSAT WEBER", ~(1u << 1));
    EXPECT_EQ(places[0], 11u);
    EXPECT_EQ(places[1], kNoPlace);
    EXPECT_EQ(places[2], 18u);
}

TEST(KeyTextsTest, KeysOfManyFirstBytes) {
    // Nine different first bytes, more than one step compares.
    const KeyTexts keys{"ab", "cd", "ef", "gh", "ij", "kl", "mn", "op", "qr"};
    const KeyTexts::Places places = keys.Find("..................qr..ab..........op");
    EXPECT_EQ(places[0], 22u);
    EXPECT_EQ(places[1], kNoPlace);
    EXPECT_EQ(places[7], 34u);
    EXPECT_EQ(places[8], 18u);
}

TEST(KeyTextsTest, EveryTextFindsWhatStrstrFinds) {
    // Short texts of few letters, so that the keys, their first bytes and
    // their overlaps turn up often, at every place of the sixteen-byte steps.
    const char* const kKeys[] = {"-1>TLM", "-1>WOD", "-C>BBSTAT", "uptime", "PACSAT",
                                 "IY2SAT", "ITMSAT", "up",        "-"};
    const KeyTexts keys{kKeys[0], kKeys[1], kKeys[2], kKeys[3], kKeys[4],
                        kKeys[5], kKeys[6], kKeys[7], kKeys[8]};
    const std::string kPieces[] = {"-1>", "TLM", "WOD", "-C>BBSTAT", "upti", "me", "PAC",
                                   "SAT", "IY2", "ITM", "x",         "\xC0", "u",  "I"};
    uint32_t seed = 7;
    const auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const uint32_t pieces = next(40);
        for (uint32_t i = 0; i < pieces; ++i) text += kPieces[next(std::size(kPieces))];
        const KeyTexts::Places places = keys.Find(text);
        for (size_t k = 0; k < std::size(kKeys); ++k) {
            ASSERT_EQ(places[k], StrstrPlace(text, kKeys[k]))
                << "key " << kKeys[k] << " in \"" << text << "\"";
        }
    }
}

}  // namespace
