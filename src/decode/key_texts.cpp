// SPDX-License-Identifier: GPL-3.0-or-later
// Key texts found in one pass over a frame's text.
//
// The text is looked at sixteen bytes a step for the first bytes of the keys
// (where the processor has SSE2, as every x86-64 does); only where one of
// them stands are the keys that begin with it compared. Places only grow as
// the pass goes on, so the first match of a key is its first place.
#include "decode/key_texts.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace decode {

KeyTexts::KeyTexts(std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        if (count_ == kMostKeyTexts || key.empty()) continue;
        const auto first = static_cast<uint8_t>(key[0]);
        if (startingWith_[first] == 0) {
            if (firstByteCount_ < kMostFirstBytes) firstBytes_[firstByteCount_] = first;
            ++firstByteCount_;
        }
        startingWith_[first] = static_cast<uint16_t>(startingWith_[first] | (1u << count_));
        keys_[count_++] = key;
    }
    // The unused places repeat a first byte, so every step compares all of them.
    for (size_t f = firstByteCount_; f < kMostFirstBytes; ++f) firstBytes_[f] = firstBytes_[0];
}

void KeyTexts::TryAt(std::string_view text, size_t place, uint32_t& missing, Places& places) const {
    uint32_t candidates = startingWith_[static_cast<uint8_t>(text[place])] & missing;
    while (candidates != 0) {
        const auto k = static_cast<size_t>(__builtin_ctz(candidates));
        candidates &= candidates - 1;
        const std::string_view key = keys_[k];
        // The second byte first: most places where a first byte stands are no key.
        if (text.size() - place < key.size() || (key.size() > 1 && text[place + 1] != key[1])) continue;
        if (std::memcmp(text.data() + place, key.data(), key.size()) == 0) {
            places[k] = place;
            missing &= ~(1u << k);
        }
    }
}

#if defined(__SSE2__)
namespace {

// A bit for each of sixteen bytes that is one of the first bytes.
unsigned FirstByteHits(__m128i block, const __m128i (&firsts)[kMostFirstBytes]) {
    __m128i hits = _mm_cmpeq_epi8(block, firsts[0]);
    for (size_t f = 1; f < kMostFirstBytes; ++f) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, firsts[f]));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

}  // namespace
#endif

KeyTexts::Places KeyTexts::Find(std::string_view text, uint32_t wanted) const {
    Places places;
    places.fill(kNoPlace);
    uint32_t missing = wanted & ((1u << count_) - 1);
    if (missing == 0) return places;
    size_t at = 0;
#if defined(__SSE2__)
    // Keys of more first bytes than one step compares go a byte at a time.
    if (text.size() >= 16 && firstByteCount_ <= kMostFirstBytes) {
        __m128i firsts[kMostFirstBytes];
        for (size_t f = 0; f < kMostFirstBytes; ++f)
            firsts[f] = _mm_set1_epi8(static_cast<char>(firstBytes_[f]));
        const auto tryEach = [&](unsigned starts, size_t from) {
            for (; starts != 0; starts &= starts - 1) {
                TryAt(text, from + static_cast<size_t>(__builtin_ctz(starts)), missing, places);
            }
        };
        for (; missing != 0 && at + 16 <= text.size(); at += 16) {
            tryEach(
                FirstByteHits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at)), firsts),
                at);
        }
        // The last sixteen bytes, less those looked at already.
        if (missing != 0 && at < text.size()) {
            const size_t last = text.size() - 16;
            const unsigned seen = (1u << (at - last)) - 1;
            tryEach(
                FirstByteHits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + last)), firsts) &
                    ~seen,
                last);
        }
        return places;
    }
#endif
    for (; missing != 0 && at < text.size(); ++at) {
        if (startingWith_[static_cast<uint8_t>(text[at])] != 0) TryAt(text, at, missing, places);
    }
    return places;
}

}  // namespace decode
