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
        if (startingWith_[first] == 0) firstBytes_[firstByteCount_++] = first;
        startingWith_[first] = static_cast<uint16_t>(startingWith_[first] | (1u << count_));
        keys_[count_++] = key;
    }
}

void KeyTexts::TryAt(std::string_view text, size_t place, uint32_t& missing, Places& places) const {
    uint32_t candidates = startingWith_[static_cast<uint8_t>(text[place])] & missing;
    while (candidates != 0) {
        const auto k = static_cast<size_t>(__builtin_ctz(candidates));
        candidates &= candidates - 1;
        const std::string_view key = keys_[k];
        if (text.size() - place >= key.size() &&
            std::memcmp(text.data() + place, key.data(), key.size()) == 0) {
            places[k] = place;
            missing &= ~(1u << k);
        }
    }
}

KeyTexts::Places KeyTexts::Find(std::string_view text, uint32_t wanted) const {
    Places places;
    places.fill(kNoPlace);
    uint32_t missing = wanted & ((1u << count_) - 1);
    size_t at = 0;
#if defined(__SSE2__)
    __m128i firsts[kMostKeyTexts];
    for (size_t f = 0; f < firstByteCount_; ++f) firsts[f] = _mm_set1_epi8(static_cast<char>(firstBytes_[f]));
    for (; missing != 0 && at + 16 <= text.size(); at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        __m128i hits = _mm_setzero_si128();
        for (size_t f = 0; f < firstByteCount_; ++f)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, firsts[f]));
        auto starts = static_cast<unsigned>(_mm_movemask_epi8(hits));
        while (starts != 0) {
            TryAt(text, at + static_cast<size_t>(__builtin_ctz(starts)), missing, places);
            starts &= starts - 1;
        }
    }
#endif
    for (; missing != 0 && at < text.size(); ++at) {
        if (startingWith_[static_cast<uint8_t>(text[at])] != 0) TryAt(text, at, missing, places);
    }
    return places;
}

}  // namespace decode
