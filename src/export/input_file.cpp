// SPDX-License-Identifier: GPL-3.0-or-later
// An input file of the export: opening it, a look at its first bytes, and
// its lines.
#include "export/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "export/failure.h"

namespace exporter {

InputFile::~InputFile() { platform::CloseStream(stream_); }

void InputFile::Open(const std::string& path) {
    path_ = path;
    if (IsStandardInput()) {
        if (!platform::OpenStandardInput(stream_)) {
            throw Failure(std::string("cannot read standard input: ") + std::strerror(errno));
        }
        return;
    }
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) throw Failure("cannot read " + path + ": " + std::strerror(EISDIR));
    if (!platform::OpenStream(stream_, path.c_str(), "rb")) {
        throw Failure("cannot read " + path + ": " + std::strerror(errno));
    }
}

std::string_view InputFile::Sample() {
    const uint8_t* bytes = nullptr;
    const size_t available = platform::StreamPeek(stream_, &bytes);
    return std::string_view(reinterpret_cast<const char*>(bytes), available);
}

bool InputFile::NextLine(std::string& line, bool& cut) {
    line.clear();
    cut = false;
    bool any = false;
    for (;;) {
        const uint8_t* bytes = nullptr;
        const size_t available = platform::StreamPeek(stream_, &bytes);
        if (available == 0) break;
        any = true;
        const void* end = std::memchr(bytes, '\n', available);
        const size_t length =
            end == nullptr ? available : static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes);
        const size_t room = kMaximumLine - std::min(kMaximumLine, line.size());
        if (length > room) cut = true;
        line.append(reinterpret_cast<const char*>(bytes), std::min(length, room));
        platform::StreamSkip(stream_, end == nullptr ? available : length + 1);
        if (end != nullptr) break;
    }
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++lineNumber_;
    return true;
}

}  // namespace exporter
