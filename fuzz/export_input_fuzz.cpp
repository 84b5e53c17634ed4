// SPDX-License-Identifier: GPL-3.0-or-later
// A file an operator was handed, read by quorven-export as each of its
// forms and as the form its content shows: the KISS capture with a time
// index beside it, SatNOGS frame lines, a kissutil frame file and a hex
// dump. Every frame a source gives must lie within the frame buffer's
// bounds, every time it gives must be one the outputs can write, and a
// source must come to its end.
//
// Input: the first byte chooses the form; the rest is the file, up to the
// first "\n====\n", and the capture's time index after it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/failure.h"
#include "export/frame_source.h"
#include "export/pass_decoder.h"
#include "fuzz_scratch.h"
#include "link/frame_assembly.h"
#include "link/time_index.h"
#include "platform/runtime.h"

namespace {

constexpr std::string_view kSeparator = "\n====\n";
constexpr exporter::InputFormat kFormats[] = {exporter::InputFormat::Automatic, exporter::InputFormat::Kiss,
                                              exporter::InputFormat::Satnogs, exporter::InputFormat::Kissutil,
                                              exporter::InputFormat::Hex};
constexpr const char kFile[] = "handed";

void Write(const std::string& name, std::string_view bytes) {
    fuzz_scratch::WriteFile(name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_scratch::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const exporter::InputFormat format = kFormats[data[0] % std::size(kFormats)];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = rest.find(kSeparator);
    Write(kFile, rest.substr(0, split));
    const std::string index = serial::TimeIndexName(kFile);
    if (split == std::string_view::npos) {
        std::remove(index.c_str());
    } else {
        Write(index, rest.substr(split + kSeparator.size()));
    }

    std::unique_ptr<exporter::FrameSource> source;
    try {
        source = exporter::OpenFrameSource(kFile, format);
    } catch (const exporter::Failure& failure) {
        if (failure.what()[0] == '\0') std::abort();  // a refusal always says why
        return 0;
    }
    // A buffer of exactly the frame's size on the heap, so a write past it
    // is caught.
    std::vector<uint8_t> frame(serial::kFrameBufferSize);
    // Every frame takes at least one byte of the file, so more frames than
    // bytes means the source does not move on.
    for (size_t frames = 0;; ++frames) {
        std::optional<int64_t> timeMs;
        const int16_t count = source->Next(frame.data(), timeMs);
        if (count < 0) break;
        if (count < serial::kMinimumFrame || count > serial::kMaximumFrame || frames > size) std::abort();
        if (timeMs && exporter::TimeText(*timeMs).empty()) std::abort();
    }
    const exporter::PassedOver& passed = source->Passed();
    if ((passed.count > 0) == passed.first.empty()) std::abort();
    source.reset();
    platform::CloseAllStreams();
    return 0;
}
