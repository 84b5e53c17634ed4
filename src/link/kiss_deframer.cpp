// SPDX-License-Identifier: GPL-3.0-or-later
// The KISS de-framer's steps. Runs of content that hold no FEND and no FESC
// are stored a run at a time; only the bytes that decide something are
// looked at one by one.
#include "link/kiss_deframer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace serial {

namespace {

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
// past a frame's end keeps what it held (a frame of 14 or 15 bytes shows
// those bytes on a broadcast line).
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

// A frame longer than the buffer can deliver with the zero the header
// formatter stores behind it is gathered to its end and dropped, which
// keeps the stream in step without writing past the buffer.
void Store(KissDeframer& deframer, uint8_t byte) {
    if (deframer.count < kMaximumFrame) {
        deframer.frame[deframer.count++] = byte;
    } else {
        deframer.overflow = true;
    }
}

bool Close(const KissDeframer& deframer, const KissFrameHandler& handler) {
    const KissFrame frame{deframer.command, deframer.frame, deframer.count,
                          deframer.count >= kMinimumFrame && !deframer.overflow};
    return handler.closed != nullptr && handler.closed(handler.context, frame);
}

}  // namespace

size_t PushKissBytes(KissDeframer& deframer, const uint8_t* bytes, size_t length, const KissFrameHandler& handler) {
    size_t at = 0;
    while (at < length) {
        switch (deframer.state) {
            case DeframerState::kHunt: {
                const void* fend = std::memchr(bytes + at, kFend, length - at);
                if (fend == nullptr) return length;
                at = static_cast<size_t>(static_cast<const uint8_t*>(fend) - bytes) + 1;
                deframer.state = DeframerState::kOpen;
                break;
            }
            case DeframerState::kOpen: {
                const uint8_t byte = bytes[at++];
                if (byte == kFend) break;
                deframer.command = byte;  // not examined: every frame is taken as a data frame
                deframer.count = 0;
                deframer.overflow = false;
                deframer.state = DeframerState::kContent;
                break;
            }
            case DeframerState::kContent: {
                const size_t room = static_cast<size_t>(kMaximumFrame - deframer.count);
                const size_t run =
                    CopyToSpecialByte(deframer.frame + deframer.count, bytes + at, std::min(length - at, room));
                deframer.count += static_cast<int>(run);
                at += run;
                if (at == length) return length;
                const uint8_t byte = bytes[at++];
                if (byte == kFend) {
                    deframer.state = DeframerState::kOpen;
                    if (Close(deframer, handler)) return at;
                } else if (byte == kFesc) {
                    deframer.state = DeframerState::kEscape;
                } else {
                    Store(deframer, byte);  // the buffer is full: the frame overflows
                }
                break;
            }
            case DeframerState::kEscape: {
                const uint8_t byte = bytes[at++];
                deframer.state = DeframerState::kContent;
                // A broken escape drops both bytes, even a FEND, which then
                // ends nothing.
                if (byte == kTfend) {
                    Store(deframer, kFend);
                } else if (byte == kTfesc) {
                    Store(deframer, kFesc);
                }
                break;
            }
        }
    }
    return at;
}

bool AbandonKissFrame(KissDeframer& deframer) {
    const bool begun = KissFrameOpen(deframer);
    deframer.state = DeframerState::kHunt;
    return begun;
}

bool KissFrameOpen(const KissDeframer& deframer) {
    return deframer.state == DeframerState::kContent || deframer.state == DeframerState::kEscape;
}

void AppendKissFrame(std::vector<uint8_t>& out, uint8_t command, const uint8_t* content, size_t count) {
    out.push_back(kFend);
    out.push_back(command);
    for (size_t i = 0; i < count; ++i) {
        if (content[i] == kFend) {
            out.push_back(kFesc);
            out.push_back(kTfend);
        } else if (content[i] == kFesc) {
            out.push_back(kFesc);
            out.push_back(kTfesc);
        } else {
            out.push_back(content[i]);
        }
    }
    out.push_back(kFend);
}

}  // namespace serial
