// SPDX-License-Identifier: GPL-3.0-or-later
// The KISS de-framer on its own: a table of streams and the frames they
// hold, each stream pushed whole, a byte at a time and cut into two runs at
// every place, which must all give the same frames; what the handler sees
// of the frames it drops; and a frame given up between runs.
#include "link/kiss_deframer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture_fixture.h"

namespace {

using Frames = std::vector<std::string>;

const std::string k14 = "ABCDEFGHIJKLMN";
const std::string k20 = "abcdefghijklmnopqrst";

struct Closed {
    uint8_t command;
    std::string content;
    bool deliverable;
    bool operator==(const Closed&) const = default;
};

// Every frame closed, and the deliverable ones, as a source collects them.
struct Collector {
    std::vector<Closed> closed;
    Frames frames;
    bool stopAtFrame = false;

    static bool Take(void* context, const serial::KissFrame& frame) {
        auto& collector = *static_cast<Collector*>(context);
        const std::string content(reinterpret_cast<const char*>(frame.content), static_cast<size_t>(frame.count));
        collector.closed.push_back({frame.command, content, frame.deliverable});
        if (frame.deliverable) collector.frames.push_back(content);
        return frame.deliverable && collector.stopAtFrame;
    }
    serial::KissFrameHandler Handler() { return {&Collector::Take, this}; }
};

// The bytes pushed in runs that end at `cuts` (ascending offsets).
Frames Pushed(const std::vector<uint8_t>& bytes, const std::vector<size_t>& cuts, bool stopAtFrame) {
    uint8_t buffer[serial::kFrameBufferSize];
    serial::KissDeframer deframer{buffer};
    Collector collector;
    collector.stopAtFrame = stopAtFrame;
    size_t at = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (const size_t end : ends) {
        // A handler that ends the push is pushed the rest of the run again,
        // as every source does.
        while (at < end) at += serial::PushKissBytes(deframer, bytes.data() + at, end - at, collector.Handler());
    }
    return collector.frames;
}

struct DeframingCase {
    const char* name;
    std::string description;
    Frames frames;
};

const DeframingCase kDeframingCases[] = {
    {"fourteen content bytes", "verbatim \"" + k14 + "\"", {k14}},
    {"run of FENDs before the command byte", "raw C0 C0; verbatim \"" + k14 + "\"", {k14}},
    {"run of FENDs between frames", "verbatim \"" + k14 + "\"; raw C0 C0 C0; verbatim \"" + k20 + "\"",
     {k14, k20}},
    {"empty candidate, the next byte is a command byte", "verbatim; verbatim \"" + k14 + "\"; noopen", {k14}},
    {"13 bytes then 20 bytes", "verbatim \"" + k14.substr(0, 13) + "\"; verbatim \"" + k20 + "\"; noopen",
     {k20}},
    {"command byte 0x10", "verbatim \"" + k14 + "\"; command 10", {k14}},
    {"command byte 0x01", "verbatim \"" + k14 + "\"; command 01", {k14}},
    {"FESC TFEND and FESC TFESC", "verbatim \"" + k14 + "\" C0 DB", {k14 + "\xC0\xDB"}},
    {"FESC 0x41 stores neither", "verbatim \"" + k14 + "\"; rawinfo DB 41 \"Z\"", {k14 + "Z"}},
    {"FESC FEND stores nothing and ends nothing", "verbatim \"" + k14 + "\"; rawinfo DB C0 \"Z\"",
     {k14 + "Z"}},
    {"broken escape keeps a short frame short", "verbatim \"" + k14.substr(0, 13) + "\"; rawinfo DB 41", {}},
    {"bytes before the first FEND", "raw \"noise\" 00 DB DC; verbatim \"" + k14 + "\"", {k14}},
    {"opening FEND shared with the frame before", "verbatim \"" + k14 + "\"; verbatim \"" + k20 + "\"; noopen",
     {k14, k20}},
    {"three frames on shared FENDs",
     "verbatim \"" + k14 + "\"; verbatim \"" + k20 + "\"; noopen; verbatim \"" + k14 + "Z\"; noopen",
     {k14, k20, k14 + "Z"}},
    {"shared FEND behind an escaped FEND", "verbatim \"" + k14 + "\" C0; verbatim \"" + k20 + "\"; noopen",
     {k14 + "\xC0", k20}},
    {"oversize frame, then a good one", "verbatim 41*300; verbatim \"" + k20 + "\"", {k20}},
    {"oversize frame sharing its FEND with a good one", "verbatim 41*300; verbatim \"" + k20 + "\"; noopen",
     {k20}},
    {"oversize by escapes, then a good one", "verbatim 41*298 C0 C0; verbatim \"" + k20 + "\"", {k20}},
    {"largest frame", "verbatim 42*299", {std::string(299, 'B')}},
    {"end in the middle of a frame", "verbatim \"" + k14 + "\"; verbatim \"" + k20 + "\"; noclose", {k14}},
    {"end in the middle of an escape", "verbatim \"" + k14 + "\"; noclose; rawinfo DB", {}},
    {"end behind an opening FEND", "raw C0", {}},
    {"empty stream", "", {}},
};

TEST(KissDeframerTest, FramesAreTheSameHoweverTheBytesAreCutIntoRuns) {
    for (const DeframingCase& c : kDeframingCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = capture_fixture::CaptureBytes(c.description);
        EXPECT_EQ(Pushed(bytes, {}, false), c.frames) << "pushed whole";
        EXPECT_EQ(Pushed(bytes, {}, true), c.frames) << "pushed whole, a push ended at each frame";
        std::vector<size_t> everyByte;
        for (size_t at = 1; at < bytes.size(); ++at) everyByte.push_back(at);
        EXPECT_EQ(Pushed(bytes, everyByte, false), c.frames) << "a byte at a time";
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            ASSERT_EQ(Pushed(bytes, {cut}, cut % 2 == 0), c.frames) << "cut at " << cut;
        }
    }
}

// The handler sees the frames it drops, with their command bytes: a time
// frame of 8 bytes in front of a frame, and the frame itself.
TEST(KissDeframerTest, HandlerSeesEveryFrameClosedWithItsCommandByte) {
    uint8_t buffer[serial::kFrameBufferSize];
    serial::KissDeframer deframer{buffer};
    Collector collector;
    const std::vector<uint8_t> bytes = capture_fixture::CaptureBytes(
        "verbatim 00 00 01 8E 2C 4B 6D 40; command 09; verbatim \"" + k14 + "\"; noopen; verbatim; noopen");
    EXPECT_EQ(serial::PushKissBytes(deframer, bytes.data(), bytes.size(), collector.Handler()), bytes.size());
    EXPECT_EQ(collector.closed, (std::vector<Closed>{{0x09, std::string("\0\0\x01\x8E\x2C\x4B\x6D\x40", 8), false},
                                                     {0x00, k14, true},
                                                     {0x00, "", false}}));
}

// A handler that ends the push ends it right behind the frame's closing
// FEND, which has opened the next frame already.
TEST(KissDeframerTest, EndedPushStopsBehindTheClosingFend) {
    uint8_t buffer[serial::kFrameBufferSize];
    serial::KissDeframer deframer{buffer};
    Collector collector;
    collector.stopAtFrame = true;
    const std::vector<uint8_t> first = capture_fixture::CaptureBytes("verbatim \"" + k14 + "\"");
    std::vector<uint8_t> bytes = first;
    const std::vector<uint8_t> second = capture_fixture::CaptureBytes("verbatim \"" + k20 + "\"; noopen");
    bytes.insert(bytes.end(), second.begin(), second.end());
    EXPECT_EQ(serial::PushKissBytes(deframer, bytes.data(), bytes.size(), collector.Handler()), first.size());
    EXPECT_EQ(deframer.state, serial::DeframerState::kOpen);
    EXPECT_EQ(serial::PushKissBytes(deframer, bytes.data() + first.size(), second.size(), collector.Handler()),
              second.size());
    EXPECT_EQ(collector.frames, (Frames{k14, k20}));
}

// Given up between two runs (a silence, a new stream): a frame that had
// begun is reported lost, and the next run is hunted afresh whatever the
// state was, so the rest of a lost frame is dropped up to its FEND, which
// opens the next frame.
TEST(KissDeframerTest, AbandonedFrameIsDroppedAndTheHuntBeginsAgain) {
    const std::vector<uint8_t> whole = capture_fixture::CaptureBytes("verbatim \"" + k20 + "\"");
    const std::vector<uint8_t> next = capture_fixture::CaptureBytes("verbatim \"" + k14 + "\"; noopen");
    const struct {
        const char* what;
        size_t before;  // bytes of the frame pushed before it is given up
        bool begun;
    } cases[] = {
        {"nothing pushed", 0, false},
        {"behind the opening FEND", 1, false},
        {"behind the command byte", 2, true},
        {"in the content", 9, true},
        {"behind the last content byte", whole.size() - 1, true},
        {"behind the closing FEND", whole.size(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t buffer[serial::kFrameBufferSize];
        serial::KissDeframer deframer{buffer};
        Collector collector;
        serial::PushKissBytes(deframer, whole.data(), c.before, collector.Handler());
        EXPECT_EQ(serial::KissFrameOpen(deframer), c.begun);
        EXPECT_EQ(serial::AbandonKissFrame(deframer), c.begun);
        EXPECT_FALSE(serial::KissFrameOpen(deframer));
        std::vector<uint8_t> rest(whole.begin() + static_cast<std::ptrdiff_t>(c.before), whole.end());
        rest.insert(rest.end(), next.begin(), next.end());
        serial::PushKissBytes(deframer, rest.data(), rest.size(), collector.Handler());
        const Frames expected = c.before == 0 ? Frames{k20, k14} : c.before == whole.size() ? Frames{k20} : Frames{k14};
        EXPECT_EQ(collector.frames, expected);
    }
}

// Frames past the buffer never write past it: the byte behind the buffer's
// last byte is another object's, and a guard pattern on the last byte shows
// the overflow on the buffer itself, which only the zero may touch.
TEST(KissDeframerTest, OversizeFrameNeverWritesPastTheBuffer) {
    uint8_t buffer[serial::kFrameBufferSize];
    buffer[serial::kFrameBufferSize - 1] = 0x5A;
    serial::KissDeframer deframer{buffer};
    Collector collector;
    const std::vector<uint8_t> bytes = capture_fixture::CaptureBytes("verbatim 41*2000");
    serial::PushKissBytes(deframer, bytes.data(), bytes.size(), collector.Handler());
    EXPECT_EQ(collector.frames, Frames{});
    ASSERT_EQ(collector.closed.size(), 1u);
    EXPECT_EQ(collector.closed[0].content.size(), static_cast<size_t>(serial::kMaximumFrame));
    EXPECT_EQ(buffer[serial::kFrameBufferSize - 1], 0x5A);
}

}  // namespace
