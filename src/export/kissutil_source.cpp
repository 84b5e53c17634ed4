// SPDX-License-Identifier: GPL-3.0-or-later
// kissutil's frame files: the monitor text turned back into the AX.25
// frame it shows.
#include "export/kissutil_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "export/failure.h"
#include "link/time_index.h"

namespace exporter {

namespace {

constexpr int kAddressSize = 7;
constexpr int kMaximumDigipeaters = 8;
constexpr uint8_t kUiControl = 0x03;
constexpr uint8_t kNoLayer3Pid = 0xF0;
constexpr size_t kMaximumFile = 64 * 1024;  // a frame's text is far shorter

bool IsCallsignCharacter(char c) {
    return c > ' ' && c < 0x7F && c != '>' && c != ',' && c != ':' && c != '-' && c != '*' && c != '[' &&
           c != ']';
}

// One address of the text ("CALL", "CALL-12", a digipeater's "CALL-3*"),
// its 7 bytes written at `out`.
bool Address(std::string_view text, bool digipeater, bool last, uint8_t* out, bool& repeated) {
    repeated = false;
    if (digipeater && !text.empty() && text.back() == '*') {
        repeated = true;
        text.remove_suffix(1);
    }
    int ssid = 0;
    const size_t dash = text.find('-');
    std::string_view call = text.substr(0, dash);
    if (dash != std::string_view::npos) {
        const std::string_view digits = text.substr(dash + 1);
        if (digits.empty() || digits.size() > 2) return false;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            ssid = ssid * 10 + (c - '0');
        }
        if (ssid > 15) return false;
    }
    if (call.empty() || call.size() > 6 || !std::all_of(call.begin(), call.end(), IsCallsignCharacter)) {
        return false;
    }
    for (size_t i = 0; i < 6; ++i) {
        const char c = i < call.size() ? call[i] : ' ';
        out[i] = static_cast<uint8_t>(static_cast<uint8_t>(c) << 1);
    }
    out[6] = static_cast<uint8_t>(0x60 | ssid << 1 | (last ? 0x01 : 0x00));
    return true;
}

std::optional<int64_t> ModificationTime(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return ReceptionTime(status.st_mtim);
}

bool ReadAll(InputFile& file, std::string& text) {
    text.clear();
    for (;;) {
        const uint8_t* bytes = nullptr;
        const size_t available = platform::StreamPeek(file.Stream(), &bytes);
        if (available == 0) return true;
        if (text.size() + available > kMaximumFile) return false;
        text.append(reinterpret_cast<const char*>(bytes), available);
        platform::StreamSkip(file.Stream(), available);
    }
}

class KissutilSource : public FrameSource {
public:
    KissutilSource(std::vector<std::string> files, std::unique_ptr<InputFile> first)
        : files_(std::move(files)), first_(std::move(first)) {
        // The files are read while the export works in its configuration
        // directory, so each is found by its whole path.
        for (const std::string& file : files_) {
            std::error_code code;
            const std::filesystem::path whole = std::filesystem::absolute(file, code);
            paths_.push_back(code || file == "-" ? file : whole.string());
        }
    }

    int16_t Next(uint8_t* frame, std::optional<int64_t>& timeMs) override {
        while (next_ < files_.size()) {
            const std::string& path = files_[next_];
            const std::string& wholePath = paths_[next_++];
            std::unique_ptr<InputFile> file = std::move(first_);
            if (file == nullptr) {
                file = std::make_unique<InputFile>();
                try {
                    file->Open(wholePath);
                } catch (const Failure& failure) {
                    PassOver(path + ": " + failure.what());
                    continue;
                }
            }
            std::string text;
            int count = 0;
            std::string error;
            if (!ReadAll(*file, text)) {
                PassOver(path + " is longer than any frame's text");
                continue;
            }
            if (!FrameOfMonitorText(text, frame, count, error)) {
                PassOver(path + " " + error);
                continue;
            }
            timeMs = file->IsStandardInput() ? std::nullopt : ModificationTime(wholePath);
            return static_cast<int16_t>(count);
        }
        return -1;
    }
    InputFormat Format() const override { return InputFormat::Kissutil; }

private:
    std::vector<std::string> files_;  // as named, for the reports
    std::vector<std::string> paths_;  // as opened
    std::unique_ptr<InputFile> first_;
    size_t next_ = 0;
};

}  // namespace

std::vector<std::string> KissutilFiles(const std::string& directory) {
    std::vector<std::string> files;
    std::error_code code;
    std::filesystem::directory_iterator entries(directory, code);
    for (; !code && entries != std::filesystem::directory_iterator(); entries.increment(code)) {
        const std::filesystem::directory_entry& entry = *entries;
        std::error_code kind;
        if (entry.path().filename().string().front() == '.' || !entry.is_regular_file(kind)) continue;
        files.push_back(entry.path().string());
    }
    if (code) throw Failure("cannot read the directory " + directory + ": " + code.message());
    std::sort(files.begin(), files.end());
    return files;
}

std::unique_ptr<FrameSource> MakeKissutilSource(std::vector<std::string> files, std::unique_ptr<InputFile> first) {
    return std::make_unique<KissutilSource>(std::move(files), std::move(first));
}

bool FrameOfMonitorText(std::string_view text, uint8_t* frame, int& count, std::string& error) {
    count = 0;
    error = "is not a frame file of kissutil (\"[0] SRC>DST:text\")";
    if (text.empty() || text.front() != '[') return false;
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ' ') return false;
    std::string_view rest = text.substr(close + 2);
    if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);  // kissutil's own line end

    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view addresses = rest.substr(0, colon);
    const std::string_view information = rest.substr(colon + 1);
    const size_t arrow = addresses.find('>');
    if (arrow == std::string_view::npos) return false;
    const std::string_view source = addresses.substr(0, arrow);
    std::string_view path = addresses.substr(arrow + 1);

    std::vector<std::string_view> digipeaters;
    const size_t comma = path.find(',');
    const std::string_view destination = path.substr(0, comma);
    if (comma != std::string_view::npos) {
        // Every piece counts, so an empty one (",," or a trailing comma) is refused with the rest.
        for (std::string_view pieces = path.substr(comma + 1);;) {
            const size_t next = pieces.find(',');
            digipeaters.push_back(pieces.substr(0, next));
            if (next == std::string_view::npos) break;
            pieces.remove_prefix(next + 1);
        }
    }
    if (digipeaters.size() > static_cast<size_t>(kMaximumDigipeaters)) return false;

    const int addressCount = 2 + static_cast<int>(digipeaters.size());
    const size_t size = static_cast<size_t>(addressCount * kAddressSize + 2) + information.size();
    if (size > static_cast<size_t>(serial::kMaximumFrame)) {
        error = "holds a frame of " + std::to_string(size) + " bytes (at most " +
                std::to_string(serial::kMaximumFrame) + " are read)";
        return false;
    }
    bool repeated = false;
    if (!Address(destination, false, false, frame, repeated) ||
        !Address(source, false, digipeaters.empty(), frame + kAddressSize, repeated)) {
        return false;
    }
    // The text marks the last digipeater that repeated the frame; every one
    // before it has repeated it too.
    int lastRepeated = -1;
    for (size_t i = 0; i < digipeaters.size(); ++i) {
        uint8_t* out = frame + kAddressSize * (2 + static_cast<int>(i));
        if (!Address(digipeaters[i], true, i + 1 == digipeaters.size(), out, repeated)) return false;
        if (repeated) lastRepeated = static_cast<int>(i);
    }
    for (int i = 0; i <= lastRepeated; ++i) frame[kAddressSize * (2 + i) + 6] |= 0x80;

    int at = addressCount * kAddressSize;
    frame[at++] = kUiControl;
    frame[at++] = kNoLayer3Pid;
    std::memcpy(frame + at, information.data(), information.size());
    count = at + static_cast<int>(information.size());
    error.clear();
    return true;
}

std::optional<int64_t> ReceptionTime(const struct timespec& modified) {
    // Bounded in whole seconds first: a second count of any size must not
    // overflow on its way to milliseconds.
    if (modified.tv_sec < serial::kEarliestTimeMs / 1000 || modified.tv_sec > serial::kLatestTimeMs / 1000 ||
        modified.tv_nsec < 0 || modified.tv_nsec > 999999999) {
        return std::nullopt;
    }
    return static_cast<int64_t>(modified.tv_sec) * 1000 + modified.tv_nsec / 1000000;
}

bool IsKissutilText(std::string_view sample) {
    uint8_t frame[serial::kFrameBufferSize];
    int count = 0;
    std::string error;
    const size_t end = sample.find('\n');
    return FrameOfMonitorText(sample.substr(0, end == std::string_view::npos ? sample.size() : end + 1), frame,
                              count, error);
}

}  // namespace exporter
