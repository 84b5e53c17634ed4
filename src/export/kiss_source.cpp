// SPDX-License-Identifier: GPL-3.0-or-later
// A KISS byte stream through the program's own de-framer, with reception
// times from the 0x09 time frames in the stream or from the time index.
#include "export/kiss_source.h"

#include "link/frame_assembly.h"
#include "platform/runtime.h"

namespace exporter {

namespace {

// The stamp read last and not yet given to a frame, and the stamp of the
// candidate closed last, which is the frame delivered when the de-framer
// returns one.
struct StampReader {
    std::optional<int64_t> pending;
    std::optional<int64_t> candidate;

    static void Closed(void* context, const serial::KissFrame& frame) {
        auto& reader = *static_cast<StampReader*>(context);
        if (frame.command == kTimeStampCommand && frame.count == kTimeStampSize) {
            uint64_t timeMs = 0;
            for (int i = 0; i < kTimeStampSize; ++i) timeMs = timeMs << 8 | frame.content[i];
            // A stamp past the year 9999 is not a time.
            reader.pending = timeMs <= static_cast<uint64_t>(serial::kLatestTimeMs)
                                 ? std::optional<int64_t>(static_cast<int64_t>(timeMs))
                                 : std::nullopt;
            reader.candidate.reset();
            return;
        }
        // A stamp belongs to the frame right behind it, even one the de-framer
        // then drops, so a lost frame does not pass its time on to the next.
        reader.candidate = reader.pending;
        reader.pending.reset();
    }
};

class KissSource : public FrameSource {
public:
    KissSource(std::unique_ptr<InputFile> input, std::unique_ptr<serial::TimeIndexStream> index)
        : input_(std::move(input)), index_(std::move(index)) {
        if (index_) cuts_ = {index_->Cuts().data(), index_->Cuts().data() + index_->Cuts().size()};
    }

    int16_t Next(uint8_t* frame, std::optional<int64_t>& timeMs) override {
        deframer_.frame = frame;
        const int16_t count = serial::ReadFileFrame(deframer_, input_->Stream(), &candidates_, &cuts_);
        if (count < 0) return -1;
        timeMs = stamps_.candidate;
        // The de-framer returns right behind the frame's closing FEND.
        if (!timeMs && index_ && !index_->Empty())
            timeMs = index_->TimeAt(platform::StreamOffset(input_->Stream()) - 1);
        return count;
    }
    InputFormat Format() const override { return InputFormat::Kiss; }

private:
    std::unique_ptr<InputFile> input_;
    std::unique_ptr<serial::TimeIndexStream> index_;
    serial::FileCuts cuts_{};
    // Kept from frame to frame, so a FEND that closes one frame opens the
    // next, as live reception took them.
    serial::KissDeframer deframer_;
    StampReader stamps_;
    const serial::CandidateSink candidates_{&StampReader::Closed, &stamps_};
};

}  // namespace

std::unique_ptr<FrameSource> MakeKissSource(std::unique_ptr<InputFile> input,
                                            std::unique_ptr<serial::TimeIndexStream> index) {
    return std::make_unique<KissSource>(std::move(input), std::move(index));
}

}  // namespace exporter
