// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a pass's frames: the form named, or the one the content shows.
//
// The forms are told apart by their first bytes (the stream's look ahead,
// 64 KB): a kissutil frame file begins with its bracket and a monitor text
// line; otherwise the form is the one that most of those bytes are. A KISS
// stream is mostly bytes of frames between FENDs, a line form mostly lines
// of its own. One stray FEND in a text, or a line that is not of the form,
// does not change that; an input that is much of two forms, or mostly of
// none, is in doubt, and its form is asked for rather than guessed. An
// empty file is an empty KISS capture.
#include "export/frame_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "export/failure.h"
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

// How much of the sample each form would read.
struct FormShares {
    size_t bytes = 0;
    size_t kissBytes = 0;  // in KISS frames of a length the de-framer delivers, with their FENDs
    size_t lines = 0;      // not blank
    size_t satnogsLines = 0;
    size_t hexContentLines = 0;  // not blank, nor a comment
    size_t hexLines = 0;
};

// A frame between two FENDs: its command byte, then content of a length the
// de-framer delivers (a destination and a source address up to the
// buffer), or a time frame of 0x09.
bool IsKissFrame(std::string_view between) {
    if (between.empty()) return false;
    const auto escapes = std::count(between.begin(), between.end(), static_cast<char>(serial::kFesc));
    const size_t content = between.size() - 1 - std::min(static_cast<size_t>(escapes), between.size() - 1);
    if (static_cast<uint8_t>(between.front()) == kTimeStampCommand && content == kTimeStampSize) return true;
    return content >= static_cast<size_t>(serial::kMinimumFrame) &&
           content <= static_cast<size_t>(serial::kMaximumFrame);
}

FormShares Shares(std::string_view sample) {
    FormShares shares;
    shares.bytes = sample.size();
    const char fend = static_cast<char>(serial::kFend);
    for (size_t open = sample.find(fend); open != std::string_view::npos;) {
        const size_t close = sample.find(fend, open + 1);
        if (close == std::string_view::npos) break;
        const std::string_view between = sample.substr(open + 1, close - open - 1);
        // A run of FENDs is framing too; the closing FEND opens the next.
        if (between.empty() || IsKissFrame(between)) shares.kissBytes += between.size() + 1;
        open = close;
    }
    while (!sample.empty()) {
        const size_t end = sample.find('\n');
        std::string_view line = sample.substr(0, end);
        sample.remove_prefix(end == std::string_view::npos ? sample.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        const bool satnogs = IsSatnogsLine(line);
        const bool comment = line[first] == '#';
        const bool hex = !comment && IsHexLine(line);
        // The look ahead may end inside a line: that one speaks only for
        // the form it reads as.
        const bool whole = end != std::string_view::npos;
        if (whole || satnogs) {
            ++shares.lines;
            shares.satnogsLines += satnogs;
        }
        if (!comment && (whole || hex)) {
            ++shares.hexContentLines;
            shares.hexLines += hex;
        }
    }
    return shares;
}

bool Most(size_t part, size_t whole) { return part > 0 && part * 2 > whole; }

InputFormat Recognise(std::string_view sample, const FormShares& shares) {
    if (sample.empty()) return InputFormat::Kiss;
    if (IsKissutilText(sample)) return InputFormat::Kissutil;
    InputFormat found = InputFormat::Automatic;
    int forms = 0;
    const std::pair<bool, InputFormat> candidates[] = {
        {Most(shares.kissBytes, shares.bytes), InputFormat::Kiss},
        {Most(shares.satnogsLines, shares.lines), InputFormat::Satnogs},
        {Most(shares.hexLines, shares.hexContentLines), InputFormat::Hex},
    };
    for (const auto& [most, format] : candidates) {
        if (!most) continue;
        found = format;
        ++forms;
    }
    return forms == 1 ? found : InputFormat::Automatic;
}

// Why an input that is not clearly one form is refused, with the shares
// that put it in doubt.
std::string Doubt(const FormShares& shares) {
    return "its form is in doubt (of its first " + std::to_string(shares.bytes) + " bytes " +
           std::to_string(shares.kissBytes * 100 / std::max<size_t>(shares.bytes, 1)) +
           "% are KISS frames; of their " + std::to_string(shares.lines) + " lines " +
           std::to_string(shares.satnogsLines) + " are SatNOGS frame lines TIME|HEX, " +
           std::to_string(shares.hexLines) + " hex dump lines): name its form with --format";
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

std::unique_ptr<FrameSource> OpenFrameSource(const std::string& path, InputFormat format) {
    std::error_code code;
    if (path != "-" && std::filesystem::is_directory(path, code)) {
        if (format != InputFormat::Automatic && format != InputFormat::Kissutil) {
            throw Failure("cannot read " + path + ": " + std::strerror(EISDIR));
        }
        std::vector<std::string> files = KissutilFiles(path);
        if (!files.empty() && format == InputFormat::Automatic) {
            // The directory is kissutil's when its first file is.
            InputFile first;
            first.Open(files.front());
            if (!IsKissutilText(first.Sample())) {
                throw Failure(path + " is a directory, but " + files.front() +
                              " in it is not a frame file of kissutil -o (\"[0] SRC>DST:text\")");
            }
        }
        return MakeKissutilSource(std::move(files), nullptr);
    }

    auto input = std::make_unique<InputFile>();
    input->Open(path);
    if (format == InputFormat::Automatic) {
        const std::string_view sample = input->Sample();
        const FormShares shares = Shares(sample);
        format = Recognise(sample, shares);
        if (format == InputFormat::Automatic) {
            if (shares.kissBytes > 0 || shares.satnogsLines > 0 || shares.hexLines > 0) {
                throw Failure(Shown(path) + ": " + Doubt(shares));
            }
            throw Failure(Shown(path) +
                          " is none of the forms quorven-export reads: a KISS capture, SatNOGS frame lines "
                          "(TIME|HEX), a kissutil frame file or directory, or a hex dump (name one with --format)");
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
    std::unique_ptr<serial::TimeIndexStream> index;
    if (!input->IsStandardInput()) index = std::make_unique<serial::TimeIndexStream>(path.c_str());
    return MakeKissSource(std::move(input), std::move(index));
}

}  // namespace exporter
