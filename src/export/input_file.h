// SPDX-License-Identifier: GPL-3.0-or-later
// One input file of the export, opened by name or as standard input ("-"),
// read as bytes through the run-time's binary stream and, for the text
// forms, line by line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime.h"

namespace exporter {

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    // The stream knows its slot: the file stays where it was opened.
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Throws Failure naming the file and the cause.
    void Open(const std::string& path);

    const std::string& Path() const { return path_; }
    bool IsStandardInput() const { return path_ == "-"; }
    platform::Stream* Stream() const { return stream_; }

    // The first bytes of the file (up to the stream's buffer, the whole of a
    // small file), none taken.
    std::string_view Sample();

    // The next line without its LF or CR LF, at most kMaximumLine bytes of
    // it (a longer line is cut there and `cut` set). False at the end.
    bool NextLine(std::string& line, bool& cut);
    int LineNumber() const { return lineNumber_; }

    static constexpr size_t kMaximumLine = 4096;

private:
    std::string path_;
    platform::Stream* stream_ = nullptr;
    int lineNumber_ = 0;
};

}  // namespace exporter
