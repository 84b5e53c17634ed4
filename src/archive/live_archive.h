// SPDX-License-Identifier: GPL-3.0-or-later
// The live program's archive: every frame quorven handles, written as it
// goes from a thread of its own, so the main loop never waits on the
// database.
//
// The main flow only copies the frame's bytes and what its display made of
// it into a bounded queue (Take). The writer thread moves what is queued
// into its own list at once and writes it in a transaction; a database that
// cannot be reached or fails is reported in a line for the console page,
// opened again every retry interval, and what it did not take is written
// when it is back. Nothing is dropped without being counted and reported:
// a full queue or a list past its limit while the database is away counts
// the frames it cannot hold.
//
// No call to the database holds the writer for longer than the wait limit:
// a server that stops answering or a file another program keeps locked is
// an away like any other, and while the writer waits on either it still
// takes what is queued into its list, so the list, not the queue, holds
// the frames. At the quit a database that was away is tried once more at
// once, within the patience the quit gives.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "chain/handled_frame.h"
#include "export/pass_decoder.h"
#include "link/kiss_deframer.h"

namespace archive {

struct LiveLimits {
    size_t queue = 4096;      // frames between the main flow and the writer
    size_t pending = 20000;   // frames held while the database is away (about 30 MB)
    std::chrono::milliseconds retry{5000};
    std::chrono::milliseconds wait{3000};  // one call to the database at most
};

struct LiveCounts {
    int64_t written;
    int64_t lost;     // dropped, each reported
    int64_t waiting;  // queued or held, not yet written
    // Of those written, receptions of frames another station had stored,
    // and receptions the archive held already in another form.
    int64_t heardElsewhere = 0;
    int64_t otherForm = 0;
};

class LiveArchive {
public:
    LiveArchive(std::string location, std::string station, LiveLimits limits = {});
    ~LiveArchive();  // Stop with no patience
    LiveArchive(const LiveArchive&) = delete;
    LiveArchive& operator=(const LiveArchive&) = delete;

    // In the main flow: a copy of the handled frame, received at `timeMs`
    // (UTC milliseconds), into the queue. Never waits on the database.
    void Take(const chain::HandledFrame& handled, int64_t timeMs);

    // The next line for the console page, as the sink's nextLine.
    bool NextLine(char* text, size_t size);

    // Writes what is queued and held if the database takes it within
    // `patience`, then stops the thread. What was not written is counted
    // as lost.
    LiveCounts Stop(std::chrono::milliseconds patience);

    LiveCounts Counts() const;

private:
    struct Item {
        uint8_t bytes[serial::kFrameBufferSize];
        int16_t count;
        exporter::FrameRecord record;
    };

    void Run();
    void Say(const std::string& line);
    // While the writer waits on the database: takes the queue into `held`;
    // false once the quit's patience has run out.
    bool WhileWaiting(std::deque<std::unique_ptr<Item>>& held);

    const std::string location_;
    const std::string shown_;
    const std::string station_;
    const LiveLimits limits_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Item>> queue_;
    std::deque<std::string> lines_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point giveUpAt_{};
    bool finished_ = false;
    std::condition_variable finishedSignal_;

    std::atomic<int64_t> written_{0};
    std::atomic<int64_t> heardElsewhere_{0};
    std::atomic<int64_t> otherForm_{0};
    std::atomic<int64_t> lost_{0};
    std::atomic<int64_t> held_{0};
    int64_t number_ = 0;  // frames taken, for their position
    std::thread thread_;
};

// The program's own: started once by its entry when QUORVEN_ARCHIVE names
// an archive, handed to program control as its sink through `setSink` (the
// archive stands above the chain, not above program control); at the exit,
// once the capture and its index are closed and the terminal given back, it
// takes the sink back, writes what it still holds (within 5 s) and says on
// standard error what was not written.
using SinkSetter = std::function<void(const chain::HandledFrameSink* sink)>;
void StartProgramArchive(const std::string& location, const std::string& station, SinkSetter setSink);

}  // namespace archive
