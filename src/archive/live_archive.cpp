// SPDX-License-Identifier: GPL-3.0-or-later
// The live archive's queue, its writer thread and the program's instance.
#include "archive/live_archive.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_location.h"
#include "archive/archive_schema.h"
#include "archive/archive_writer.h"
#include "decode/satellite_config.h"
#include "platform/runtime.h"

namespace archive {

namespace {

using Clock = std::chrono::steady_clock;

// Frames written in one transaction at most: a long backlog after the
// database is back goes in steps, each committed.
constexpr size_t kBatch = 1000;
constexpr size_t kLineLimit = 32;
constexpr auto kExitPatience = std::chrono::milliseconds(5000);

}  // namespace

LiveArchive::LiveArchive(std::string location, std::string station, LiveLimits limits)
    : location_(std::move(location)),
      shown_(MaskedLocation(location_.empty() ? DefaultArchivePath() : location_)),
      station_(std::move(station)),
      limits_(limits) {
    thread_ = std::thread([this] { Run(); });
}

LiveArchive::~LiveArchive() { Stop(std::chrono::milliseconds(0)); }

void LiveArchive::Take(const chain::HandledFrame& handled, int64_t timeMs) {
    auto item = std::make_unique<Item>();
    const size_t count = static_cast<size_t>(std::clamp<int16_t>(handled.count, 0, serial::kMaximumFrame));
    std::memcpy(item->bytes, handled.received, count);
    item->count = static_cast<int16_t>(count);
    exporter::FrameRecord& record = item->record;
    record.number = static_cast<int>(++number_);
    record.hasTime = true;
    record.timeMs = timeMs;
    record.satellite = handled.context.CurrentSatellite;
    record.filesDigest =
        record.satellite == decode::kNoSatellite ? 0 : decode::ConfigurationDigest(handled.context);
    exporter::TakeOutcome(handled.outcome, handled.context, record);
    // The header as the formatter wrote it, not as the live print and the
    // WOD marker left the program's text.
    record.header = handled.frame.headerLine;

    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || queue_.size() >= limits_.queue) {
        // The writer is stuck in a call to the database. A line for the
        // first loss and every thousandth is enough for the operator; the
        // count keeps them all.
        const int64_t lost = lost_.fetch_add(1) + 1;
        if ((lost == 1 || lost % 1000 == 0) && lines_.size() < kLineLimit) {
            lines_.push_back("*** archive: queue full, " + std::to_string(lost) + " frames not written");
        }
        return;
    }
    queue_.push_back(std::move(item));
    wake_.notify_one();
}

void LiveArchive::Say(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_.size() >= kLineLimit) lines_.pop_front();
    lines_.push_back(line);
}

bool LiveArchive::NextLine(char* text, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_.empty() || size == 0) return false;
    std::snprintf(text, size, "%s", lines_.front().c_str());
    lines_.pop_front();
    return true;
}

LiveCounts LiveArchive::Counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return LiveCounts{written_.load(), lost_.load(), held_.load() + static_cast<int64_t>(queue_.size()),
                      heardElsewhere_.load(), otherForm_.load()};
}

LiveCounts LiveArchive::Stop(std::chrono::milliseconds patience) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!stopping_) {
            stopping_ = true;
            giveUpAt_ = Clock::now() + patience;
            wake_.notify_one();
        }
        // A writer stuck in a call to a server that does not answer is left
        // behind; what it holds is counted as not written.
        if (!finishedSignal_.wait_for(lock, patience + std::chrono::milliseconds(500), [&] { return finished_; })) {
            if (thread_.joinable()) thread_.detach();
            return LiveCounts{written_.load(), lost_.load() + held_.load() + static_cast<int64_t>(queue_.size()), 0,
                              heardElsewhere_.load(), otherForm_.load()};
        }
    }
    if (thread_.joinable()) thread_.join();
    return Counts();
}

bool LiveArchive::WhileWaiting(std::deque<std::unique_ptr<Item>>& held) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only added to: the frames of the batch being written stay where they are.
    while (!queue_.empty()) {
        held.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    held_ = static_cast<int64_t>(held.size());
    return !stopping_ || Clock::now() < giveUpAt_;
}

void LiveArchive::Run() {
    std::unique_ptr<Database> database;
    std::unique_ptr<ArchiveWriter> writer;
    std::deque<std::unique_ptr<Item>> held;
    const WaitLimit wait{limits_.wait, [&] { return WhileWaiting(held); }};
    bool away = false;
    bool triedAtQuit = false;
    int64_t late = 0;  // written since the database came back
    std::string lastFailure;
    Clock::time_point nextTry = Clock::now();

    auto fail = [&](const std::string& what) {
        if (writer != nullptr) writer->Forget();
        database.reset();
        nextTry = Clock::now() + limits_.retry;
        if (!away || what != lastFailure) Say("*** archive away: " + what + "; trying again");
        away = true;
        lastFailure = what;
    };

    for (;;) {
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const bool canWrite = !held.empty() && (database != nullptr || Clock::now() >= nextTry);
            if (!canWrite && queue_.empty() && !stopping_) {
                auto woken = [&] { return stopping_ || !queue_.empty(); };
                if (held.empty()) {
                    wake_.wait(lock, woken);
                } else {
                    wake_.wait_until(lock, nextTry, woken);
                }
            }
            while (!queue_.empty()) {
                held.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            stopping = stopping_;
        }
        if (held.size() > limits_.pending) {
            const size_t over = held.size() - limits_.pending;
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(over));
            lost_ += static_cast<int64_t>(over);
            Say("*** archive: more than " + std::to_string(limits_.pending) + " frames waiting, " +
                std::to_string(lost_.load()) + " oldest not written");
        }
        held_ = static_cast<int64_t>(held.size());
        if (stopping && (held.empty() || Clock::now() >= giveUpAt_)) break;
        if (held.empty()) continue;

        if (database == nullptr) {
            // At the quit no retry interval is waited out: the database that
            // was away gets one more try at once, and no other.
            if (stopping ? triedAtQuit : Clock::now() < nextTry) {
                if (stopping) break;
                continue;
            }
            triedAtQuit = stopping;
            try {
                database = OpenLocation(location_, wait);
                PrepareSchema(*database, shown_);
                // One writer for the run, so a pass goes on across an outage.
                if (writer == nullptr) {
                    writer = std::make_unique<ArchiveWriter>(*database, station_, "live");
                } else {
                    writer->Reattach(*database);
                }
                if (!away) Say("*** archive: writing to " + shown_);
            } catch (const std::exception& error) {
                fail(error.what());
                if (stopping) break;
                continue;
            }
        }

        const size_t batch = std::min(held.size(), kBatch);
        try {
            database->Begin();
            for (size_t i = 0; i < batch; ++i) {
                Item& item = *held[i];
                writer->Add(item.record, item.bytes, static_cast<size_t>(item.count));
            }
            const WriterCounts folded = writer->Finish();
            database->Commit();
            writer->Committed();
            heardElsewhere_ += folded.heardElsewhere;
            otherForm_ += folded.otherForm;
        } catch (const std::exception& error) {
            database->Rollback();
            fail(error.what());
            if (stopping) break;
            continue;
        }
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(batch));
        held_ = static_cast<int64_t>(held.size());
        written_ += static_cast<int64_t>(batch);
        if (away) {
            late += static_cast<int64_t>(batch);
            if (held.empty()) {
                Say("*** archive back: " + shown_ + ", " + std::to_string(late) + " waiting frames written");
                away = false;
                late = 0;
            }
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    lost_ += static_cast<int64_t>(held.size() + queue_.size());
    queue_.clear();
    held_ = 0;
    finished_ = true;
    finishedSignal_.notify_all();
}

namespace {

// Never destroyed: the process ends with it, and a writer left behind in a
// call to a server that does not answer must not find it gone.
LiveArchive* ProgramArchive = nullptr;
SinkSetter SetProgramSink = nullptr;

int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void TakeProgramFrame(const chain::HandledFrame& handled) {
    ProgramArchive->Take(handled, handled.arrivalMs != 0 ? handled.arrivalMs : NowMilliseconds());
}

bool NextProgramLine(char* text, size_t size) { return ProgramArchive->NextLine(text, size); }

const chain::HandledFrameSink ProgramSink{&TakeProgramFrame, &NextProgramLine};

void StopProgramArchive() {
    if (ProgramArchive == nullptr) return;
    const LiveCounts counts = ProgramArchive->Stop(kExitPatience);
    SetProgramSink(nullptr);
    if (counts.lost > 0) {
        platform::PrintError("quorven: %lld frames were not written to the archive\n",
                             static_cast<long long>(counts.lost));
    }
    if (counts.heardElsewhere + counts.otherForm > 0) {
        platform::PrintError("quorven: of the frames written to the archive, %lld were heard by another station too"
                             " and %lld held in another form\n",
                             static_cast<long long>(counts.heardElsewhere), static_cast<long long>(counts.otherForm));
    }
}

}  // namespace

void StartProgramArchive(const std::string& location, const std::string& station, SinkSetter setSink) {
    if (ProgramArchive != nullptr) return;
    ProgramArchive = new LiveArchive(location, station);
    SetProgramSink = setSink;
    SetProgramSink(&ProgramSink);
    // After the capture and its index are closed and the terminal is given
    // back: the writer's grace holds up nothing an operator or a kill needs.
    platform::AddFinalExitHook(&StopProgramArchive);
}

}  // namespace archive
