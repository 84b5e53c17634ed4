// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a pass's frames: the form named, or the one the content shows.
//
// The forms are told apart by their first bytes: a kissutil frame file
// begins with its bracket and a monitor text line; the two line forms hold
// no FEND and their first line that is not blank reads as theirs; a KISS
// stream has a FEND among them. An empty file is an empty KISS capture.
#include "export/frame_source.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "export/input_file.h"
#include "export/kiss_source.h"
#include "export/kissutil_source.h"
#include "export/line_sources.h"
#include "link/time_index.h"

namespace exporter {

namespace {

struct FormatName {
    InputFormat format;
    const char* name;
};
constexpr FormatName kFormatNames[] = {{InputFormat::Kiss, "kiss"},
                                       {InputFormat::Satnogs, "satnogs"},
                                       {InputFormat::Kissutil, "kissutil"},
                                       {InputFormat::Hex, "hex"}};

// The first line of the sample that is not blank (nor, for a hex dump, a
// comment).
std::string_view FirstLine(std::string_view sample, bool comments) {
    while (!sample.empty()) {
        const size_t end = sample.find('\n');
        std::string_view line = sample.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos && !(comments && line[first] == '#')) return line;
        if (end == std::string_view::npos) break;
        sample.remove_prefix(end + 1);
    }
    return std::string_view();
}

InputFormat Recognise(std::string_view sample) {
    if (sample.empty()) return InputFormat::Kiss;
    if (IsKissutilText(sample)) return InputFormat::Kissutil;
    if (sample.find(static_cast<char>(serial::kFend)) != std::string_view::npos) return InputFormat::Kiss;
    if (IsSatnogsLine(FirstLine(sample, false))) return InputFormat::Satnogs;
    if (IsHexLine(FirstLine(sample, true))) return InputFormat::Hex;
    return InputFormat::Automatic;
}

std::string Shown(const std::string& path) { return path == "-" ? std::string("standard input") : path; }

}  // namespace

std::optional<InputFormat> InputFormatNamed(const std::string& name) {
    for (const FormatName& entry : kFormatNames) {
        if (name == entry.name) return entry.format;
    }
    return std::nullopt;
}

const char* InputFormatName(InputFormat format) {
    for (const FormatName& entry : kFormatNames) {
        if (format == entry.format) return entry.name;
    }
    return "automatic";
}

std::unique_ptr<FrameSource> OpenFrameSource(const std::string& path, InputFormat format, std::string& error) {
    std::error_code code;
    if (path != "-" && std::filesystem::is_directory(path, code)) {
        if (format != InputFormat::Automatic && format != InputFormat::Kissutil) {
            error = "cannot read " + path + ": " + std::strerror(EISDIR);
            return nullptr;
        }
        std::vector<std::string> files;
        if (!KissutilFiles(path, files, error)) return nullptr;
        if (!files.empty() && format == InputFormat::Automatic) {
            // The directory is kissutil's when its first file is.
            InputFile first;
            if (!first.Open(files.front(), error)) return nullptr;
            if (!IsKissutilText(first.Sample())) {
                error = path + " is a directory, but " + files.front() +
                        " in it is not a frame file of kissutil -o (\"[0] SRC>DST:text\")";
                return nullptr;
            }
        }
        return MakeKissutilSource(std::move(files), nullptr);
    }

    auto input = std::make_unique<InputFile>();
    if (!input->Open(path, error)) return nullptr;
    if (format == InputFormat::Automatic) {
        format = Recognise(input->Sample());
        if (format == InputFormat::Automatic) {
            error = Shown(path) +
                    " is none of the forms quorven-export reads: a KISS capture, SatNOGS frame lines "
                    "(TIME|HEX), a kissutil frame file or directory, or a hex dump (name one with --format)";
            return nullptr;
        }
    }
    switch (format) {
        case InputFormat::Satnogs:
            return MakeSatnogsSource(std::move(input));
        case InputFormat::Hex:
            return MakeHexSource(std::move(input));
        case InputFormat::Kissutil: {
            std::vector<std::string> files{path};
            return MakeKissutilSource(std::move(files), std::move(input));
        }
        case InputFormat::Kiss:
        case InputFormat::Automatic:
            break;
    }
    serial::TimeIndex index = input->IsStandardInput() ? serial::TimeIndex() : serial::LoadTimeIndex(path.c_str());
    return MakeKissSource(std::move(input), std::move(index));
}

}  // namespace exporter
