// SPDX-License-Identifier: GPL-3.0-or-later
// The frames waiting for one forward target, kept in a journal beside the
// records so that a stop, a crash or a power cut loses none of them.
//
// The journal is text with LF line ends, one line per event:
//
//     + ID NORAD UTCMS HEX     a frame to send (its id, satellite, time, bytes)
//     - ID                     the frame was taken or refused: not sent again
//
// Each line is written whole and flushed before Add or Done returns. At the
// opening the frames added and not done wait again, in their order, and
// the journal is written anew with only them (a new file moved over the
// old, so a cut during it leaves the old one); so it is while running,
// whenever the done lines outweigh the waiting ones. A last line without
// its line end (a write cut short) and any line that cannot be read are
// passed over.
//
// Add runs in the station's main flow, Front and Done in the target's
// sender thread: every member takes the lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace station {

struct ForwardItem {
    uint64_t id;
    int64_t norad;
    int64_t timeMs;  // UTC
    std::string frameHex;
};

class ForwardQueue {
public:
    ForwardQueue() = default;
    ~ForwardQueue();
    ForwardQueue(const ForwardQueue&) = delete;
    ForwardQueue& operator=(const ForwardQueue&) = delete;

    // Reads the journal at `path` (none is an empty queue) and opens it for
    // the events to come. Throws exporter::Failure, with the reason, when it
    // cannot be.
    void Open(const std::string& path);

    // False when the line could not be written (errno); the frame then
    // waits in memory only.
    bool Add(int64_t norad, int64_t timeMs, const std::string& frameHex);
    std::optional<ForwardItem> Front() const;
    // The front frame is settled: taken or refused.
    bool Done(uint64_t id);
    size_t Size() const;

private:
    bool Rewrite();
    mutable std::mutex mutex_;
    std::string path_;
    std::FILE* journal_ = nullptr;
    std::deque<ForwardItem> waiting_;
    uint64_t nextId_ = 1;
    size_t doneLines_ = 0;
};

}  // namespace station
