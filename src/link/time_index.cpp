// SPDX-License-Identifier: GPL-3.0-or-later
// The time index beside a raw capture: its writer, which appends through the
// run-time's streams like the capture does, and its reader.
#include "link/time_index.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace serial {

namespace {

// Maps byte offsets of a raw capture to UTC milliseconds, kept in a text file beside it: a header
// line, then one "OFFSET MILLISECONDS" line per entry, with " cut" behind for a cut. For writing,
// OpenTimeIndex inspects what is there, trims or restarts it, and leaves a stream to which entries
// and cuts are appended. Reading goes two ways: ParseTimeIndex builds a sorted TimeIndex in
// memory, while TimeIndexStream walks the file once through IndexLines and falls back to the
// in-memory form when offsets do not strictly rise. Both readers share ParseEntry and skip lines
// it refuses.
constexpr size_t kHeaderLength = sizeof kTimeIndexHeader - 1;

// What an index file already holds decides how it is continued.
enum class IndexState { Missing, Foreign, Whole, Torn };

// Looks at the first line and the last byte of an existing index; where the
// last line is torn, `wholeLength` is the length up to its last line feed.
IndexState InspectIndex(const std::string& name, uintmax_t& wholeLength) {
    std::FILE* file = std::fopen(name.c_str(), "rbe");
    if (file == nullptr) return IndexState::Missing;
    // The header and its line end, LF or (as the reader takes it too) CR LF.
    char head[kHeaderLength + 2];
    const size_t headLength = std::fread(head, 1, sizeof head, file);
    // An empty file counts as missing: it needs a header but no truncation.
    if (headLength == 0) {
        std::fclose(file);
        return IndexState::Missing;
    }
    const bool lineEnd =
        headLength > kHeaderLength &&
        (head[kHeaderLength] == '\n' ||
         (headLength > kHeaderLength + 1 && head[kHeaderLength] == '\r' && head[kHeaderLength + 1] == '\n'));
    // A file that ends inside the header, or right after it without a line end, is foreign too, so
    // the search below can rely on finding at least one line feed.
    if (!lineEnd || std::memcmp(head, kTimeIndexHeader, kHeaderLength) != 0) {
        std::fclose(file);
        return IndexState::Foreign;
    }
    // Back from the end, a block at a time, to the last line feed; the
    // header's own line feed ends the search at the latest.
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return IndexState::Foreign;
    }
    const off_t size = ftello(file);
    off_t end = size;
    char block[512];
    // Stays Foreign when a seek or read below fails, so an index that could not be examined is
    // started afresh rather than appended to.
    IndexState state = IndexState::Foreign;
    while (end > 0) {
        // For a size of 1300 the blocks are 788..1300, 276..788 and 0..276; the last one read may
        // be shorter than 512.
        const off_t start = std::max<off_t>(0, end - static_cast<off_t>(sizeof block));
        const size_t length = static_cast<size_t>(end - start);
        if (fseeko(file, start, SEEK_SET) != 0 || std::fread(block, 1, length, file) != length) break;
        const void* found = memrchr(block, '\n', length);
        if (found != nullptr) {
            const off_t at = start + (static_cast<const char*>(found) - block);
            wholeLength = static_cast<uintmax_t>(at + 1);
            // With 100 bytes and the last line feed at 89, wholeLength is 90 and the index is
            // torn; with it at 99 the index is whole.
            state = at + 1 == size ? IndexState::Whole : IndexState::Torn;
            break;
        }
        end = start;
    }
    std::fclose(file);
    return state;
}

constexpr std::string_view kCutMark = " cut";

// One entry line without its line feed: "OFFSET MILLISECONDS", or with
// " cut" behind, which `cut` tells.
bool ParseEntry(std::string_view line, uint64_t& offset, int64_t& utcMs, bool& cut) {
    // The carriage return goes first, or a CR LF line would hide its cut mark and fail the test
    // that the time ends the line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    cut = line.size() > kCutMark.size() && line.substr(line.size() - kCutMark.size()) == kCutMark;
    if (cut) line.remove_suffix(kCutMark.size());
    const char* end = line.data() + line.size();
    const auto [afterOffset, offsetError] = std::from_chars(line.data(), end, offset);
    // Exactly one space must follow the offset. from_chars skips no blanks, so a line with a
    // leading space or a doubled separator is refused.
    if (offsetError != std::errc() || afterOffset == line.data() || afterOffset == end || *afterOffset != ' ')
        return false;
    const char* timeStart = afterOffset + 1;
    const auto [afterTime, timeError] = std::from_chars(timeStart, end, utcMs);
    // The time must reach the end of the line, so "4096 17x" is refused, as is a time outside the
    // accepted range. On refusal the output arguments may already be changed; callers go by the
    // result.
    return timeError == std::errc() && afterTime != timeStart && afterTime == end && utcMs >= kEarliestTimeMs &&
           utcMs <= kLatestTimeMs;
}

}  // namespace

std::string TimeIndexName(const char* captureName) { return std::string(captureName) + kTimeIndexSuffix; }

// Opens the index for appending; captureSize is the size the capture already has, and 0 restarts
// even a whole index. Where a null name or a failed truncation ends it early, an open slot is
// closed and errno tells the reason.
bool OpenTimeIndex(platform::Stream*& slot, const char* captureName, uint64_t captureSize) {
    if (captureName == nullptr) {
        if (slot != nullptr) platform::CloseStream(slot);
        errno = EINVAL;
        return false;
    }
    const std::string name = TimeIndexName(captureName);
    uintmax_t wholeLength = 0;
    IndexState state = InspectIndex(name, wholeLength);
    std::error_code code;
    if (state == IndexState::Torn) {
        // Without this cut the next entry would join the torn line: "120 17" followed by "240 99"
        // would read as "120 17240 99".
        std::filesystem::resize_file(name, wholeLength, code);
        if (code) state = IndexState::Foreign;
    }
    // A new capture, or a file that is not an index, starts the index afresh.
    const bool fresh = captureSize == 0 || state == IndexState::Missing || state == IndexState::Foreign;
    // A missing file is left out because resize_file fails on a path that does not exist; the open
    // below creates it.
    if (fresh && state != IndexState::Missing) {
        std::filesystem::resize_file(name, 0, code);
        if (code) {
            if (slot != nullptr) platform::CloseStream(slot);
            errno = code.value();
            return false;
        }
    }
    if (!platform::OpenStream(slot, name.c_str(), "ab")) return false;
    // Written only to a file that is empty at this point; a continued index already has its
    // header.
    if (fresh) platform::StreamPrintf(slot, "%s\n", kTimeIndexHeader);
    return true;
}

// Returns the length and writes no terminating zero; `line` must have room for kTimeIndexLineSize
// characters. Offset 4096 at 1700000000000 with a cut gives 4 + 1 + 13 + 4 + 1 = 23 characters.
size_t FormatTimeIndexLine(char* line, uint64_t offset, int64_t utcMs, bool cut) {
    // Each number has room for 20 digits and a sign; then " cut" and the
    // line feed.
    constexpr int kNumber = 21;
    static_assert(2 * kNumber + 1 + kCutMark.size() + 1 <= kTimeIndexLineSize);
    char* end = std::to_chars(line, line + kNumber, offset).ptr;
    *end++ = ' ';
    end = std::to_chars(end, end + kNumber, utcMs).ptr;
    if (cut) end = std::copy(kCutMark.begin(), kCutMark.end(), end);
    *end++ = '\n';
    return static_cast<size_t>(end - line);
}

namespace {

// Made in a buffer and written at once, where a write a character (and
// printf before that) took a tenth of the live path's time.
void WriteIndexLine(platform::Stream* index, uint64_t offset, int64_t utcMs, bool cut) {
    // A null stream means no index is kept, so callers need not test for it.
    if (index == nullptr) return;
    char line[kTimeIndexLineSize];
    platform::StreamWrite(index, reinterpret_cast<const uint8_t*>(line), FormatTimeIndexLine(line, offset, utcMs, cut));
}

}  // namespace

void WriteTimeIndexEntry(platform::Stream* index, uint64_t offset, int64_t utcMs) {
    WriteIndexLine(index, offset, utcMs, false);
}

void WriteTimeIndexCut(platform::Stream* index, uint64_t offset, int64_t utcMs) {
    WriteIndexLine(index, offset, utcMs, true);
}

TimeIndex::TimeIndex(std::vector<std::pair<uint64_t, int64_t>> entries, std::vector<uint64_t> cuts)
    : entries_(std::move(entries)), cuts_(std::move(cuts)) {
    std::sort(cuts_.begin(), cuts_.end());
    cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
    // The sort must be stable: lines of one offset keep the order they were written in, which the
    // pass below relies on. (10, 5), (20, 6), (10, 7) ends as (10, 7), (20, 6).
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    // Of the lines of one offset, the last written holds.
    std::vector<std::pair<uint64_t, int64_t>> kept;
    kept.reserve(entries_.size());
    for (const auto& entry : entries_) {
        if (!kept.empty() && kept.back().first == entry.first) {
            kept.back() = entry;
        } else {
            kept.push_back(entry);
        }
    }
    entries_.swap(kept);
}

// Answers for an exact entry offset only; an offset between two entries has no time, not that of
// its neighbour.
std::optional<int64_t> TimeIndex::TimeAt(uint64_t offset) const {
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), offset,
                                        [](const auto& entry, uint64_t wanted) { return entry.first < wanted; });
    if (found == entries_.end() || found->first != offset) return std::nullopt;
    return found->second;
}

namespace {

bool IsHeader(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line == kTimeIndexHeader;
}

}  // namespace

// Text without a complete header line gives an empty index. A line ParseEntry refuses is skipped
// and the lines after it still count.
TimeIndex ParseTimeIndex(const char* text, size_t length) {
    const std::string_view all(text, length);
    const size_t headerEnd = all.find('\n');
    if (headerEnd == std::string_view::npos || !IsHeader(all.substr(0, headerEnd))) return TimeIndex();
    std::vector<std::pair<uint64_t, int64_t>> entries;
    std::vector<uint64_t> cuts;
    size_t at = headerEnd + 1;
    for (;;) {
        const size_t lineEnd = all.find('\n', at);
        if (lineEnd == std::string_view::npos) break;  // a last line cut short
        uint64_t offset = 0;
        int64_t utcMs = 0;
        bool cut = false;
        if (ParseEntry(all.substr(at, lineEnd - at), offset, utcMs, cut)) {
            if (cut) {
                cuts.push_back(offset);
            } else {
                entries.emplace_back(offset, utcMs);
            }
        }
        at = lineEnd + 1;
    }
    return TimeIndex(std::move(entries), std::move(cuts));
}

// A null name or an index that cannot be opened gives an empty index, the same as one without
// entries.
TimeIndex LoadTimeIndex(const char* captureName) {
    if (captureName == nullptr) return TimeIndex();
    platform::Stream* input = nullptr;
    if (!platform::OpenStream(input, TimeIndexName(captureName).c_str(), "rb")) return TimeIndex();
    std::string text;
    const uint8_t* bytes = nullptr;
    for (size_t available; (available = platform::StreamPeek(input, &bytes)) > 0;) {
        text.append(reinterpret_cast<const char*>(bytes), available);
        platform::StreamSkip(input, available);
    }
    platform::CloseStream(input);
    return ParseTimeIndex(text.data(), text.size());
}

IndexLines::~IndexLines() { platform::CloseStream(stream_); }

bool IndexLines::Open(const std::string& name, uint64_t limit) {
    limit_ = limit;
    taken_ = 0;
    carry_.clear();
    return platform::OpenStream(stream_, name.c_str(), "rb");
}

// The view points into the stream's buffer or into carry_, so it has to be used before the next
// call. Text at the end without a line feed is never handed out.
bool IndexLines::Next(std::string_view& line) {
    carry_.clear();
    const uint8_t* bytes = nullptr;
    size_t available = 0;
    while (platform::StreamOffset(stream_) < limit_ && (available = platform::StreamPeek(stream_, &bytes)) > 0) {
        // Bytes past the limit are treated as absent, even when the stream has already buffered
        // them.
        available = static_cast<size_t>(std::min<uint64_t>(available, limit_ - platform::StreamOffset(stream_)));
        const char* text = reinterpret_cast<const char*>(bytes);
        const void* found = std::memchr(text, '\n', available);
        if (found == nullptr) {
            // A line split between two peeks is collected here: "120 17" is carried, and "5000"
            // from the next peek completes it.
            carry_.append(text, available);
            platform::StreamSkip(stream_, available);
            continue;
        }
        const size_t length = static_cast<size_t>(static_cast<const char*>(found) - text);
        if (carry_.empty()) {
            line = std::string_view(text, length);
        } else {
            carry_.append(text, length);
            line = carry_;
        }
        platform::StreamSkip(stream_, length + 1);
        // Moves only past whole lines, so a torn last line is not counted.
        taken_ = platform::StreamOffset(stream_);
        return true;
    }
    return false;
}

// Surveys the whole index first, keeping the cuts and a count of the entries but not their times.
// A missing index or a wrong header leaves the object without either.
TimeIndexStream::TimeIndexStream(const char* captureName) {
    if (captureName == nullptr) return;
    const std::string name = TimeIndexName(captureName);
    bool ordered = true;
    uint64_t length = 0;
    {
        IndexLines survey;
        std::string_view line;
        if (!survey.Open(name, UINT64_MAX) || !survey.Next(line) || !IsHeader(line)) return;
        bool any = false;
        uint64_t last = 0;
        while (survey.Next(line)) {
            uint64_t offset = 0;
            int64_t utcMs = 0;
            bool cut = false;
            if (!ParseEntry(line, offset, utcMs, cut)) continue;
            if (cut) {
                cuts_.push_back(offset);
                continue;
            }
            // An equal offset counts as out of order as well: the last line of an offset holds,
            // which a forward walk would learn too late.
            if (any && offset <= last) ordered = false;
            any = true;
            last = offset;
            ++entries_;
        }
        length = survey.Taken();
    }
    std::sort(cuts_.begin(), cuts_.end());
    cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
    if (!ordered) {
        // The in-memory form sorts the entries and settles duplicates; the cuts gathered by the
        // survey stay in use.
        whole_ = LoadTimeIndex(captureName);
        return;
    }
    std::string_view header;
    // The second pass stops where the survey's last whole line ended, so lines appended since are
    // not seen. The first Next passes over the header.
    if (entries_ > 0 && (!lines_.Open(name, length) || !lines_.Next(header))) entries_ = 0;
}

// Without the in-memory form, offsets must be asked in rising order, since the walk never goes
// back. With entries at 0, 100 and 250, asking 200 reads on to 250 and finds nothing; 250 is then
// answered from the entry held, but 100 no longer can be.
std::optional<int64_t> TimeIndexStream::TimeAt(uint64_t offset) {
    if (whole_) return whole_->TimeAt(offset);
    std::string_view line;
    while (!ahead_ || aheadOffset_ < offset) {
        if (!lines_.Next(line)) return std::nullopt;
        bool cut = false;
        // A cut or a refused line leaves ahead_ false, so the loop reads on whatever offset it
        // left behind.
        ahead_ = ParseEntry(line, aheadOffset_, aheadTime_, cut) && !cut;
    }
    if (aheadOffset_ != offset) return std::nullopt;
    return aheadTime_;
}

}  // namespace serial
