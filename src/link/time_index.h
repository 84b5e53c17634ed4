// SPDX-License-Identifier: GPL-3.0-or-later
// The time index of a raw capture: when each FEND of the capture arrived.
//
// The capture itself stays the received byte stream exactly; the times live
// beside it, in a file named as the capture with ".times" appended. It is
// text with LF line ends:
//
//     # quorven time index 1: capture offset of each FEND, UTC milliseconds of its arrival
//     OFFSET MILLISECONDS
//     ...
//
// one line, both numbers in decimal, for each FEND byte written to the
// capture, and a line "OFFSET MILLISECONDS cut" where the live path gave up
// a frame that a new connection or a silence cut off: the frame open before
// the byte at OFFSET is no frame, and the hunt for a FEND begins at that
// byte, as it did live. OFFSET counts from the capture file's first byte; a capture
// appends to an existing file, so the writer is told the capture's size when
// it opens and the owner's offsets continue from there. The time of a frame
// is the time of its closing FEND.
//
// A reader ignores a last line without its line end (a write cut short), any
// line it cannot read or whose time lies outside the years 0000 to 9999, and
// a whole file whose first line is not the header.
// Where an offset appears on more than one line the last one holds: it was
// written after the others, over a capture that had been cut back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime.h"

namespace serial {

inline constexpr const char kTimeIndexSuffix[] = ".times";
inline constexpr const char kTimeIndexHeader[] =
    "# quorven time index 1: capture offset of each FEND, UTC milliseconds of its arrival";

// The span of a reception time that the readers of a capture's side
// channels take, in UTC milliseconds: the years 0000 to 9999, which every
// form of a time the program reads or writes can hold.
inline constexpr int64_t kEarliestTimeMs = -62167219200000;  // 0000-01-01T00:00:00.000Z
inline constexpr int64_t kLatestTimeMs = 253402300799999;    // 9999-12-31T23:59:59.999Z

std::string TimeIndexName(const char* captureName);

// Opens the index of `captureName` for appending into `slot`, so closing
// every open stream closes it with the capture. A capture of size 0 starts a
// new index (what an old one said belonged to bytes that are gone); a new or
// empty index gets its header; an index whose last line was cut short is cut
// back to its last whole line, so the next entry is not glued onto it.
// Returns false, the slot at none and errno set, when it cannot be opened.
bool OpenTimeIndex(platform::Stream*& slot, const char* captureName, uint64_t captureSize);

// The text of one line, its line feed included, into `line` of at least
// kTimeIndexLineSize bytes; its length. `cut` gives the line of a cut.
inline constexpr size_t kTimeIndexLineSize = 50;
size_t FormatTimeIndexLine(char* line, uint64_t offset, int64_t utcMs, bool cut);

// One line: the capture offset of a FEND and the UTC milliseconds of its
// arrival. Nothing is written when `index` is none.
void WriteTimeIndexEntry(platform::Stream* index, uint64_t offset, int64_t utcMs);
// One line: the live path gave up the frame open before the byte at
// `offset`, at `utcMs`.
void WriteTimeIndexCut(platform::Stream* index, uint64_t offset, int64_t utcMs);

class TimeIndex {
public:
    TimeIndex() = default;
    explicit TimeIndex(std::vector<std::pair<uint64_t, int64_t>> entries, std::vector<uint64_t> cuts = {});

    // The arrival time of the FEND at `offset`, when the index has it.
    std::optional<int64_t> TimeAt(uint64_t offset) const;
    bool Empty() const { return entries_.empty(); }
    size_t Size() const { return entries_.size(); }
    // The offsets of the cuts, ascending.
    const std::vector<uint64_t>& Cuts() const { return cuts_; }

private:
    std::vector<std::pair<uint64_t, int64_t>> entries_;  // by offset, one for each
    std::vector<uint64_t> cuts_;
};

// The index beside `captureName`; empty when there is none or it is not one.
TimeIndex LoadTimeIndex(const char* captureName);

// The entries of an index file's text, as LoadTimeIndex reads them.
TimeIndex ParseTimeIndex(const char* text, size_t length);

// The whole lines of a binary input stream, one at a time, without their
// line feeds, up to a byte limit; a last line without its line feed is no
// line. Only a line longer than what the stream has buffered is copied.
class IndexLines {
public:
    IndexLines() = default;
    ~IndexLines();
    // The stream knows its slot: the lines are read where they were opened.
    IndexLines(const IndexLines&) = delete;
    IndexLines& operator=(const IndexLines&) = delete;

    bool Open(const std::string& name, uint64_t limit);
    // The next line; it stays valid until the next call.
    bool Next(std::string_view& line);
    // The bytes taken up to the end of the last line given.
    uint64_t Taken() const { return taken_; }

private:
    platform::Stream* stream_ = nullptr;
    uint64_t limit_ = 0;
    uint64_t taken_ = 0;
    std::string carry_;
};

// The index beside a capture read as the capture is read, in offset order,
// so a day of frames costs no more memory than a minute. Opening reads the
// file once through, keeping only its cuts and whether its entries stand
// in ascending order, as the live path writes them; the times are then read
// as they are asked for. An index with an offset out of order (written over
// a capture that was cut back) is read whole instead, so every index gives
// the same times as LoadTimeIndex. Lines added after the opening are not
// read.
class TimeIndexStream {
public:
    // An empty index when there is none beside `captureName` or it is not one.
    explicit TimeIndexStream(const char* captureName);

    // The arrival time of the FEND at `offset`, when the index has it; each
    // call asks for an offset above that of the call before.
    std::optional<int64_t> TimeAt(uint64_t offset);
    bool Empty() const { return entries_ == 0; }
    // The offsets of the cuts, ascending.
    const std::vector<uint64_t>& Cuts() const { return cuts_; }

private:
    size_t entries_ = 0;
    std::vector<uint64_t> cuts_;
    std::optional<TimeIndex> whole_;  // for an index out of order
    IndexLines lines_;
    bool ahead_ = false;  // an entry read and not yet passed by the offsets asked for
    uint64_t aheadOffset_ = 0;
    int64_t aheadTime_ = 0;
};

}  // namespace serial
