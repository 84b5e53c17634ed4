// SPDX-License-Identifier: GPL-3.0-or-later
// Key texts in a frame's text, all of a set in one pass: for each, the place
// strstr would find (the first, exact and case-sensitive), or none.
//
// Every frame is searched for the six satellite names and for the key texts
// of the dispatch; a search of its own for each was a large part of what a
// frame cost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace decode {

constexpr size_t kMostKeyTexts = 16;
constexpr size_t kMostFirstBytes = 8;  // different first bytes among the keys
constexpr size_t kNoPlace = std::string_view::npos;

class KeyTexts {
  public:
    using Places = std::array<size_t, kMostKeyTexts>;

    // At most kMostKeyTexts keys of at least one character each; the texts
    // they view must outlive the set. Keys of more than kMostFirstBytes
    // different first bytes are found too, a byte at a time.
    explicit KeyTexts(std::initializer_list<std::string_view> keys);

    // The first place of each key in `text`, in the order the keys were
    // given; kNoPlace for a key that is not there, or not wanted (bit k of
    // `wanted` stands for key k).
    Places Find(std::string_view text, uint32_t wanted = ~uint32_t{0}) const;

  private:
    void TryAt(std::string_view text, size_t place, uint32_t& missing, Places& places) const;

    std::array<std::string_view, kMostKeyTexts> keys_{};
    size_t count_ = 0;
    std::array<uint16_t, 256> startingWith_{};           // for each byte, the keys that begin with it
    std::array<uint8_t, kMostFirstBytes> firstBytes_{};  // each key's first byte once, while they fit
    size_t firstByteCount_ = 0;                          // different first bytes, fitting or not
};

}  // namespace decode
