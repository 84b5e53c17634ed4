// SPDX-License-Identifier: GPL-3.0-or-later
// KISS de-framing into a frame buffer, the capture tap, and the live time
// limit.
//
// Frame positions count from the first byte of the AX.25 destination
// address; the KISS command byte is not stored. Times are whole calendar
// seconds, and the live limit is passed when the clock reads later than
// FrameDeadline, so a live call gives up between 3 and 4 seconds after it
// began.
#include "link/frame_assembly.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "link/time_index.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/runtime.h"

namespace serial {

uint32_t FrameDeadline;
bool CaptureActive;
platform::Stream* CaptureFile;
int CaptureFailure;
platform::Stream* TimeIndexFile;

namespace {

// Where the next captured byte lands in the capture file.
uint64_t CaptureOffset;

constexpr uint32_t kLiveLimitSeconds = 3;

// The longest a sleeping wait goes without looking at the clock and the
// screen: the limit is whole seconds, so it is seen passed within this of
// the second it passes in, and the screen keeps the presenter's pace.
constexpr int kLinkNapMilliseconds = 10;

// What a source gives instead of a byte where a new stream begins (a new
// connection): the candidate being gathered is abandoned and the hunt
// starts afresh with the byte that began it.
constexpr int kStreamBegins = -2;

// The second in which the capture was last flushed.
uint32_t CaptureFlushedAt;

// Bytes the link wait took since it last served the screen and the
// signals (platform::ServiceWait), and how many it takes between two.
int TakenSinceService;
constexpr int kBytesBetweenServices = 64;

// Live bytes: from the ring through the capture tap, under the deadline,
// which is tested byte by byte, so no run is ever taken at once. A frame
// cut off by a lost connection must not be completed by the bytes of the
// next one, so the first byte of a new stream is held back once and
// kStreamBegins given in its place.
class LinkSource {
public:
    explicit LinkSource(LinkWait wait) : wait_(wait) {}

    int Next() {
        if (held_ >= 0) {
            const int byte = held_;
            held_ = -1;
            return byte;
        }
        const int byte = NextLinkByte(wait_);
        if (byte < 0 || !LastTakenBeganStream(SelectedPort)) return byte;
        held_ = byte;
        return kStreamBegins;
    }
    static bool Expired() { return platform::CalendarSeconds() > FrameDeadline; }
    static void DropToFend() {}
    static int CopyPlainRun(uint8_t*, int) { return 0; }

private:
    LinkWait wait_;
    int held_ = -1;
};

void StopCapture(int error) {
    CaptureActive = false;
    CaptureFailure = error;
    platform::CloseStream(CaptureFile);
    platform::CloseStream(TimeIndexFile);
}

// A failed write stops the capture at once: the stream drops what it could
// not write, so anything written after it would follow a hole, and frames
// joined across one are not frames. Capture and index are flushed together
// once a second, so a full disk shows within a second, not a buffer later.
void CaptureByte(uint8_t byte, uint32_t now) {
    if (!platform::StreamPutByte(CaptureFile, byte)) {
        StopCapture(errno);
        return;
    }
    if (byte == kFend) WriteTimeIndexEntry(TimeIndexFile, CaptureOffset, LastTakenArrival(SelectedPort));
    ++CaptureOffset;
    if (now == CaptureFlushedAt) return;
    CaptureFlushedAt = now;
    if (!platform::StreamFlush(CaptureFile) || (TimeIndexFile != nullptr && !platform::StreamFlush(TimeIndexFile))) {
        StopCapture(errno);
    }
}

#if defined(__SSE2__)
// Sixteen bytes a step where the processor has SSE2 (every x86-64 does): a
// bit for each of them that is a FEND or a FESC.
int SpecialBytes(__m128i bytes) {
    return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kFend))),
                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kFesc)))));
}
#endif

// Copies the bytes before the first FEND or FESC among `length` bytes, and
// returns how many that were. Only those bytes are stored: the frame buffer
// past a frame's end keeps what it held.
size_t CopyToSpecialByte(uint8_t* out, const uint8_t* bytes, size_t length) {
    size_t at = 0;
#if defined(__SSE2__)
    // Looked at and stored sixteen at a time, in one pass. The sixteen
    // that hold the run's end are stored over what the buffer holds, each
    // byte from the run's end on put back as it was: no branch on the
    // run's length, which differs from frame to frame.
    const __m128i positions = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (; at + 16 <= length; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const int special = SpecialBytes(chunk);
        auto* const target = reinterpret_cast<__m128i*>(out + at);
        if (special != 0) {
            const int plain = __builtin_ctz(static_cast<unsigned>(special));
            const __m128i taken = _mm_cmplt_epi8(positions, _mm_set1_epi8(static_cast<char>(plain)));
            const __m128i kept = _mm_andnot_si128(taken, _mm_loadu_si128(target));
            _mm_storeu_si128(target, _mm_or_si128(kept, _mm_and_si128(taken, chunk)));
            return at + static_cast<size_t>(plain);
        }
        _mm_storeu_si128(target, chunk);
    }
#endif
    for (; at < length; ++at) {
        if (bytes[at] == kFend || bytes[at] == kFesc) return at;
        out[at] = bytes[at];
    }
    return length;
}

// File bytes: no time limit; the end of the file or a read error is -1. A
// day of capture is decoded at once, so the source reads the stream's buffer
// in place: the bytes between frames and the runs of content that hold no
// FEND and no FESC are taken a run at a time, and the bytes that decide
// anything still come through Next one by one. What was taken goes back to
// the stream's account when the call ends (Commit).
class FileSource {
public:
    explicit FileSource(platform::Stream* input) : input_(input) { Look(); }

    int Next() {
        if (next_ == end_ && !Refill()) return -1;
        return *next_++;
    }
    static constexpr bool Expired() { return false; }

    // Drops what stands before the next FEND, leaving the FEND to Next.
    void DropToFend() {
        do {
            // Between frames of a capture the next byte is the FEND itself.
            if (next_ != end_ && *next_ == kFend) return;
            if (next_ != end_) {
                const void* fend = std::memchr(next_, kFend, static_cast<size_t>(end_ - next_));
                if (fend != nullptr) {
                    next_ = static_cast<const uint8_t*>(fend);
                    return;
                }
                next_ = end_;
            }
        } while (Refill());
    }

    // Copies at most `room` content bytes that need no undoing of escapes.
    int CopyPlainRun(uint8_t* out, int room) {
        if (room <= 0 || (next_ == end_ && !Refill())) return 0;
        const size_t run =
            CopyToSpecialByte(out, next_, std::min(static_cast<size_t>(end_ - next_), static_cast<size_t>(room)));
        next_ += run;
        return static_cast<int>(run);
    }

    void Commit() {
        platform::StreamSkip(input_, static_cast<size_t>(next_ - start_));
        start_ = next_;
    }

private:
    void Look() {
        const size_t available = platform::StreamPeek(input_, &start_);
        next_ = start_;
        end_ = start_ + available;
    }

    bool Refill() {
        Commit();
        Look();
        return next_ != end_;
    }

    platform::Stream* input_;
    const uint8_t* start_ = nullptr;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
};

// The one de-framer for both sources. A -1 from the source (time limit or
// end of file) abandons the frame being gathered, and so does a new stream
// (kStreamBegins), after which the hunt starts again. A candidate shorter
// than two addresses, or longer than the buffer can hold with the zero the
// header formatter stores behind it, is dropped and its closing FEND opens
// the next one, which keeps the stream in step without writing past the
// buffer.
template <typename Source>
int16_t DeframeStream(uint8_t* frame, Source& source, const CandidateSink* sink) {
    source.DropToFend();
    for (;;) {
        int byte = source.Next();
        if (byte < 0) return static_cast<int16_t>(byte);
        if (byte == kFend) break;
        if (source.Expired()) return -1;
    }
    for (;;) {
        int byte;
        for (;;) {  // a run of FENDs, then the command byte, which is not stored
            byte = source.Next();
            if (byte < 0) return static_cast<int16_t>(byte);
            if (byte != kFend) break;
            if (source.Expired()) return -1;
        }
        const uint8_t command = static_cast<uint8_t>(byte);
        int count = 0;
        bool overflow = false;
        for (;;) {
            count += source.CopyPlainRun(frame + count, kMaximumFrame - count);
            byte = source.Next();
            if (byte < 0) return static_cast<int16_t>(byte);
            if (byte == kFend) break;
            if (source.Expired()) return -1;
            if (byte == kFesc) {
                byte = source.Next();
                if (byte < 0) return static_cast<int16_t>(byte);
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
        if (sink != nullptr) sink->closed(sink->context, command, frame, count);
        if (count >= kMinimumFrame && !overflow) return static_cast<int16_t>(count);
    }
}

template <typename Source>
int16_t Deframe(uint8_t* frame, Source& source, const CandidateSink* sink) {
    for (;;) {
        const int16_t count = DeframeStream(frame, source, sink);
        if (count != kStreamBegins) return count;
    }
}

}  // namespace

int NextLinkByte(LinkWait wait) {
    for (;;) {
        // A byte already in the ring is no wait: the screen and the signals
        // are served where the ring runs dry, and in a long run of bytes
        // once every kBytesBetweenServices, so neither waits long behind a
        // flood that never lets the ring run dry. Served at every byte they
        // took a fifth of the live path's time.
        if (TakenSinceService >= kBytesBetweenServices) {
            TakenSinceService = 0;
            platform::ServiceWait();
        }
        const uint32_t now = platform::CalendarSeconds();
        if (now > FrameDeadline) return -1;
        const int byte = TakeReceivedByte(SelectedPort);
        if (byte >= 0) {
            ++TakenSinceService;
            // Program control closes every stream wholesale, which leaves
            // the slot empty; a byte with nowhere to go is a failed write,
            // not a fault.
            if (CaptureActive && CaptureFile != nullptr) CaptureByte(static_cast<uint8_t>(byte), now);
            return byte;
        }
        TakenSinceService = kBytesBetweenServices;  // every round of a wait is served
        if (wait == LinkWait::kSleep) {
            // The reader wakes the sleep when it stores bytes; one it stored
            // since the ring was found empty ends the sleep at once.
            platform::IdleWait(kLinkNapMilliseconds);
        } else {
            // The reader thread that fills the ring may be waiting for this
            // very processor: the kernel often runs a woken main flow where
            // the reader woke it, with the rest of the frame still to store.
            // A spin that kept the processor would hold those bytes back for
            // a whole time slice, milliseconds.
            std::this_thread::yield();
        }
    }
}

bool OpenCaptureTimeIndex(const char* captureName) {
    std::error_code failure;
    const uintmax_t size = std::filesystem::file_size(captureName, failure);
    CaptureOffset = failure ? 0 : size;
    if (OpenTimeIndex(TimeIndexFile, captureName, CaptureOffset)) return true;
    const int error = errno;
    platform::CloseStream(CaptureFile);
    errno = error;
    return false;
}

int16_t AssembleLiveFrame(uint8_t* frame, LinkWait wait) {
    FrameDeadline = platform::CalendarSeconds() + kLiveLimitSeconds;
    LinkSource source(wait);
    return Deframe(frame, source, nullptr);
}

int16_t ReadFileFrame(uint8_t* frame, platform::Stream* input, const CandidateSink* sink) {
    if (input == nullptr) return -1;  // nothing open reads as an empty file
    FileSource source(input);
    const int16_t count = Deframe(frame, source, sink);
    source.Commit();
    return count;
}

void ResetFrameAssembly() {
    FrameDeadline = 0;
    CaptureActive = false;
    CaptureFile = nullptr;
    CaptureFailure = 0;
    CaptureFlushedAt = 0;
    TakenSinceService = 0;
    TimeIndexFile = nullptr;
    CaptureOffset = 0;
}

}  // namespace serial
