// SPDX-License-Identifier: GPL-3.0-or-later
// The forward journal.
#include "station/forward_queue.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "decode/hex_digits.h"
#include "export/failure.h"

namespace station {

namespace {

// Holds the waiting frames in memory and mirrors each change as a line in an append-only journal.
// Open replays the old journal into a map, moves what is left into the deque and has Rewrite write
// a compact file; from then on Add appends at the back while the sender reads with Front and
// settles with Done. Ids only grow, so they give both the order and the match between an added
// line and its done line.
constexpr size_t kRewriteAfterDone = 1000;

bool IsHex(const std::string& text) {
    if (text.size() % 2 != 0) return false;
    // Written in capitals; a small letter is no line this journal wrote.
    for (const char c : text) {
        if (decode::HexDigitValue(c) < 0 || (c >= 'a' && c <= 'f')) return false;
    }
    return true;
}

bool WriteLine(std::FILE* file, const std::string& line) {
    // The flush hands the line to the system before the caller goes on, so it outlives a crash of
    // the program.
    return file != nullptr && std::fwrite(line.data(), 1, line.size(), file) == line.size() && std::fflush(file) == 0;
}

std::string AddedLine(const ForwardItem& item) {
    return "+ " + std::to_string(item.id) + " " + std::to_string(item.norad) + " " + std::to_string(item.timeMs) + " " +
           item.frameHex + "\n";
}

}  // namespace

ForwardQueue::~ForwardQueue() {
    if (journal_ != nullptr) std::fclose(journal_);
}

void ForwardQueue::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    std::map<uint64_t, ForwardItem> added;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::istringstream line(text.substr(start, end - start));
            std::string kind;
            ForwardItem item{};
            line >> kind >> item.id;
            if (!line) continue;
            if (kind == "-") {
                added.erase(item.id);
            } else if (kind == "+" && (line >> item.norad >> item.timeMs >> item.frameHex) && IsHex(item.frameHex)) {
                added[item.id] = item;
            }
            // Raised by done lines and by lines with bad hex too, so no id in the journal is given
            // out twice: after "+ 7" and "- 7" the next is 8.
            nextId_ = std::max(nextId_, item.id + 1);
        }
    }
    // The map runs in order of id, which is the order in which the frames were added.
    for (auto& [id, item] : added) waiting_.push_back(std::move(item));
    if (!Rewrite()) throw exporter::Failure(path + ": " + std::strerror(errno));
}

// Called with the lock held.
bool ForwardQueue::Rewrite() {
    const std::string fresh = path_ + ".new";
    std::FILE* file = std::fopen(fresh.c_str(), "wb");
    if (file == nullptr) return false;
    bool good = true;
    for (const ForwardItem& item : waiting_) good = good && std::fputs(AddedLine(item).c_str(), file) >= 0;
    // The new file must be on the disk before the rename puts it in the old one's place, or a
    // power cut could leave an empty journal.
    good = std::fflush(file) == 0 && good && ::fsync(fileno(file)) == 0;
    const int error = errno;
    std::fclose(file);
    if (!good || std::rename(fresh.c_str(), path_.c_str()) != 0) {
        if (good) errno = error;
        std::remove(fresh.c_str());
        return false;
    }
    // The old stream still belongs to the replaced file; lines appended through it would be lost,
    // so the journal is opened again by name.
    if (journal_ != nullptr) std::fclose(journal_);
    journal_ = std::fopen(path_.c_str(), "ab");
    doneLines_ = 0;
    return journal_ != nullptr;
}

bool ForwardQueue::Add(int64_t norad, int64_t timeMs, const std::string& frameHex) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The frame joins the queue before its line is written, so a failed write does not drop it.
    waiting_.push_back(ForwardItem{nextId_++, norad, timeMs, frameHex});
    return WriteLine(journal_, AddedLine(waiting_.back()));
}

std::optional<ForwardItem> ForwardQueue::Front() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.empty()) return std::nullopt;
    return waiting_.front();
}

bool ForwardQueue::Done(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the front can be settled. Any other id, or an empty queue, changes nothing and counts
    // as success.
    if (waiting_.empty() || waiting_.front().id != id) return true;
    waiting_.pop_front();
    ++doneLines_;
    // Both conditions keep rewrites rare. With 1500 frames waiting after 1000 done and none added,
    // the rewrite comes at 1251 done against 1249 waiting. The popped frame is not in the new
    // file, so it needs no done line.
    if (doneLines_ >= kRewriteAfterDone && doneLines_ > waiting_.size()) return Rewrite();
    return WriteLine(journal_, "- " + std::to_string(id) + "\n");
}

size_t ForwardQueue::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size();
}

}  // namespace station
