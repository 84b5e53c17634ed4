// KISS de-framing into FrameBuffer, the capture tap, and the live time limit.
//
// Frame positions count from the first byte of the AX.25 destination
// address; the KISS command byte is not stored. Times are whole calendar
// seconds, and the live limit is passed when the clock reads later than
// FrameDeadline, so a live call gives up between 3 and 4 seconds after it
// began.
#include "link/frame_assembly.h"

#include <cstring>
#include <thread>

#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "platform/clock.h"

namespace serial {

uint8_t FrameBuffer[kFrameBufferSize];
int16_t FrameCount;
uint32_t FrameDeadline;
bool CaptureActive;
platform::Stream* CaptureFile;
CandidateObserver ClosedCandidateObserver;

namespace {

constexpr uint32_t kLiveLimitSeconds = 3;

// Live bytes: from the ring through the capture tap, under the deadline.
struct LinkSource {
    static int Next() { return NextLinkByte(); }
    static bool Expired() { return platform::CalendarSeconds() > FrameDeadline; }
};

// File bytes: no time limit; the end of the file or a read error is -1.
struct FileSource {
    platform::Stream* input;
    int Next() const { return platform::StreamGetByte(input); }
    static constexpr bool Expired() { return false; }
};

// The one de-framer for both sources. A -1 from the source (time limit or
// end of file) abandons the frame being gathered. A candidate shorter than
// two addresses, or longer than the buffer can hold with the zero the header
// formatter stores behind it, is dropped and its closing FEND opens the next
// one, which keeps the stream in step without writing past the buffer.
template <typename Source>
int16_t Deframe(uint8_t* frame, Source source) {
    for (;;) {
        int byte = source.Next();
        if (byte < 0) return -1;
        if (byte == kFend) break;
        if (source.Expired()) return -1;
    }
    for (;;) {
        int byte;
        for (;;) {  // a run of FENDs, then the command byte, which is not stored
            byte = source.Next();
            if (byte < 0) return -1;
            if (byte != kFend) break;
            if (source.Expired()) return -1;
        }
        const uint8_t command = static_cast<uint8_t>(byte);
        int count = 0;
        bool overflow = false;
        for (;;) {
            byte = source.Next();
            if (byte < 0) return -1;
            if (byte == kFend) break;
            if (source.Expired()) return -1;
            if (byte == kFesc) {
                byte = source.Next();
                if (byte < 0) return -1;
                if (byte == kTfend) {
                    byte = kFend;
                } else if (byte == kTfesc) {
                    byte = kFesc;
                } else {
                    continue;  // a broken escape: both bytes are dropped, even a FEND
                }
            }
            if (count < kMaximumFrame) {
                frame[count++] = static_cast<uint8_t>(byte);
            } else {
                overflow = true;
            }
        }
        if (ClosedCandidateObserver != nullptr) ClosedCandidateObserver(command, frame, count);
        if (count >= kMinimumFrame && !overflow) {
            FrameCount = static_cast<int16_t>(count);
            return FrameCount;
        }
    }
}

}  // namespace

int NextLinkByte() {
    for (;;) {
        if (platform::CalendarSeconds() > FrameDeadline) return -1;
        int byte = TakeReceivedByte(SelectedPort);
        if (byte < 0) {
            // The reader thread that fills the ring may be waiting for this
            // very processor: the kernel often runs a woken main flow where
            // the reader woke it, with the rest of the frame still to store.
            // A spin that kept the processor would hold those bytes back for
            // a whole time slice, milliseconds.
            std::this_thread::yield();
            continue;
        }
        // Program control closes every stream wholesale, which leaves the
        // slot empty; a byte with nowhere to go is a failed write, not a fault.
        if (CaptureActive && CaptureFile != nullptr) {
            platform::StreamPutByte(CaptureFile, static_cast<uint8_t>(byte));
        }
        return byte;
    }
}

int16_t AssembleLiveFrame(uint8_t* frame) {
    FrameDeadline = platform::CalendarSeconds() + kLiveLimitSeconds;
    return Deframe(frame, LinkSource{});
}

int16_t ReadFileFrame(uint8_t* frame, platform::Stream* input) {
    if (input == nullptr) return -1;  // nothing open reads as an empty file
    return Deframe(frame, FileSource{input});
}

void ResetFrameAssembly() {
    std::memset(FrameBuffer, 0, sizeof FrameBuffer);
    FrameCount = 0;
    FrameDeadline = 0;
    CaptureActive = false;
    CaptureFile = nullptr;
    ClosedCandidateObserver = nullptr;
}

}  // namespace serial
