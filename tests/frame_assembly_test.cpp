// SPDX-License-Identifier: GPL-3.0-or-later
// The two sources of frames: the file reader across its buffer's refills,
// and the live path over the receive ring, with the silence that gives a
// frame up measured by the arrival times of its bytes, a new stream cutting
// a frame off, the capture tap and its failed writes, and what a way out
// puts into the capture.
#include "chain/capture_tap.h"
#include "link/frame_assembly.h"
#include "link/live_assembly.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "link/time_index.h"
#include "platform/runtime.h"
#include "support/capture_fixture.h"
#include "support/program_state.h"

namespace {

using Frames = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// The frame buffer the de-framers fill, as program control's record holds one.
uint8_t Buffer[serial::kFrameBufferSize];

const std::string k14 = "ABCDEFGHIJKLMN";
const std::string k20 = "abcdefghijklmnopqrst";

constexpr int64_t kStart = 1766000000000;  // UTC milliseconds of the first read
constexpr uint8_t k300Baud = 0x43;         // 300 baud, no parity, 8 bits, 1 stop bit

class FrameAssemblyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        serial::InstallReceiveDriver(0);
    }
    void TearDown() override { ResetProgramState(); }

    // One read of the device, as the reader thread stamps it.
    static void Read(const Bytes& bytes, int64_t arrivalMs, bool newStream = false) {
        ASSERT_EQ(serial::ReceiveBytes(0, {bytes.data(), nullptr, bytes.size(), arrivalMs, newStream}), bytes.size());
    }

    static std::string Delivered(int16_t count) {
        return std::string(reinterpret_cast<const char*>(Buffer), static_cast<size_t>(count));
    }

    // Every frame of the bytes, through the file reader, which gives frames
    // up at `cuts` where they are given.
    static Frames FromFile(const Bytes& bytes, const std::vector<uint64_t>* cuts = nullptr) {
        capture_fixture::WriteFileBytes("input.kiss", bytes);
        platform::Stream* input = nullptr;
        EXPECT_TRUE(platform::OpenStream(input, "input.kiss", "rb"));
        serial::KissDeframer deframer{Buffer};
        serial::FileCuts fileCuts{};
        if (cuts != nullptr) fileCuts = {cuts->data(), cuts->data() + cuts->size()};
        Frames frames;
        for (int16_t count; (count = serial::ReadFileFrame(deframer, input, nullptr, cuts ? &fileCuts : nullptr)) >= 0;) {
            frames.push_back(Delivered(count));
        }
        EXPECT_EQ(serial::ReadFileFrame(deframer, input), -1);  // the end stays the end
        platform::CloseStream(input);
        return frames;
    }

    // Every frame the live path takes from what waits in the ring; it
    // never waits, so the first -1 means the ring is empty.
    Frames FromRing() {
        Frames frames;
        for (int16_t count; (count = serial::AssembleLiveFrame(live)) >= 0;) frames.push_back(Delivered(count));
        EXPECT_EQ(serial::ReceiveDataWaiting(0), 0);
        return frames;
    }

    serial::LiveAssembly live{serial::KissDeframer{Buffer}, 0, 0, &TestProgram().tap};
    capture_fixture::ScratchDirectory scratch;
};

// Both sources take frames that share their FENDs, and leave a frame that
// has not ended undelivered.
TEST_F(FrameAssemblyTest, BothSourcesTakeFramesThatShareTheirFends) {
    const struct {
        const char* name;
        std::string description;
        Frames frames;
    } cases[] = {
        {"three frames on shared FENDs",
         "raw \"noise\"; verbatim \"" + k14 + "\"; verbatim \"" + k20 + "\"; noopen; verbatim \"" + k14 +
             "Z\"; noopen",
         {k14, k20, k14 + "Z"}},
        {"a short frame between", "verbatim \"" + k14 + "\"; verbatim \"ab\"; noopen; verbatim \"" + k20 + "\"; noopen",
         {k14, k20}},
        {"end in the middle of a frame", "verbatim \"" + k14 + "\"; verbatim \"" + k20 + "\"; noopen; noclose",
         {k14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = capture_fixture::CaptureBytes(c.description);
        EXPECT_EQ(FromFile(bytes), c.frames);
        live = serial::LiveAssembly{serial::KissDeframer{Buffer}, 0, 0, &TestProgram().tap};
        Read(bytes, kStart);
        EXPECT_EQ(FromRing(), c.frames);
        EXPECT_EQ(live.abandoned, 0u);
    }
}

TEST_F(FrameAssemblyTest, FramesAcrossTheFileReadersBufferAreWhole) {
    // Some hundred kilobytes of frames of every length, escapes among their
    // bytes, noise between some and shared FENDs between others, so frames
    // and escapes straddle every refill of the reader's buffer.
    std::string description;
    Frames expected;
    for (int i = 0; i < 1500; ++i) {
        std::string content;
        char item[8];
        description += i % 11 == 0 ? "raw 55 AA 00; verbatim" : "verbatim";
        for (int b = 0; b < 14 + i % 160; ++b) {
            const uint8_t byte = b % 37 == 5 ? 0xC0 : b % 41 == 7 ? 0xDB : static_cast<uint8_t>(i + b * 7);
            std::snprintf(item, sizeof item, " %02X", byte);
            description += item;
            content += static_cast<char>(byte);
        }
        if (i % 3 == 1 && i % 11 != 0) description += "; noopen";
        description += '\n';
        expected.push_back(content);
    }
    const Bytes bytes = capture_fixture::CaptureBytes(description);
    ASSERT_GT(bytes.size(), 2u * 64 * 1024);
    EXPECT_EQ(FromFile(bytes), expected);
}

TEST_F(FrameAssemblyTest, FileReaderLeavesTheBufferPastTheFrameAsItWas) {
    // Frames of every length up to 60, some with an escape, each read into
    // a buffer whose bytes past the frame hold a pattern: the pattern stays,
    // whatever the reader took in at once.
    std::string description;
    for (int length = 14; length <= 60; ++length) {
        description += "verbatim";
        for (int b = 0; b < length; ++b) description += b == length / 2 && length % 3 == 0 ? " C0" : " 61";
        description += '\n';
    }
    capture_fixture::WriteFileBytes("input.kiss", capture_fixture::CaptureBytes(description));
    platform::Stream* input = nullptr;
    ASSERT_TRUE(platform::OpenStream(input, "input.kiss", "rb"));
    serial::KissDeframer deframer{Buffer};
    for (int length = 14; length <= 60; ++length) {
        for (int i = 0; i < serial::kFrameBufferSize; ++i) Buffer[i] = static_cast<uint8_t>(0x80 + i % 64);
        ASSERT_EQ(serial::ReadFileFrame(deframer, input), length);
        for (int i = length; i < serial::kFrameBufferSize; ++i) {
            ASSERT_EQ(Buffer[i], 0x80 + i % 64) << "frame of " << length << ", byte " << i;
        }
    }
    platform::CloseStream(input);
}

// A frame that comes a few bytes at a time, over several calls and many
// seconds, as a slow line brings it, is taken whole as long as no silence
// between two of its reads is longer than the limit.
TEST_F(FrameAssemblyTest, SlowFrameIsTakenWhileNoSilenceIsLongerThanTheLimit) {
    const Bytes frame = capture_fixture::CaptureBytes("verbatim 61*217");
    const struct {
        const char* what;
        platform::LineSettings settings;
        int64_t gapMs;  // between two reads of 8 bytes
        Frames frames;
        uint32_t abandoned;
    } cases[] = {
        {"gaps under 3 s, 60 s in all", serial::kDefaultLineSettings, 2000, {std::string(217, 'a')}, 0},
        {"a gap of 3 s exactly", serial::kDefaultLineSettings, 3000, {std::string(217, 'a')}, 0},
        {"a gap over 3 s", serial::kDefaultLineSettings, 3001, {}, 1},
        {"gaps of 15 s at 300 baud", k300Baud, 15000, {std::string(217, 'a')}, 0},
        {"gaps over the 300-baud limit", k300Baud, 20034, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        live = serial::LiveAssembly{serial::KissDeframer{Buffer}, 0, 0, &TestProgram().tap};
        live.opened.lineSettings = c.settings;
        Frames frames;
        int64_t arrival = kStart;
        for (size_t at = 0; at < frame.size(); at += 8) {
            // Where the gaps are long, the last one is the only long one.
            const bool last = at + 8 >= frame.size();
            if (at > 0) arrival += last ? c.gapMs : std::min<int64_t>(c.gapMs, 2000);
            Read(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(at),
                       frame.begin() + static_cast<std::ptrdiff_t>(std::min(at + 8, frame.size()))),
                 arrival);
            const Frames taken = FromRing();
            frames.insert(frames.end(), taken.begin(), taken.end());
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(live.abandoned, c.abandoned);
    }
}

// After a silence that gave a frame up, the rest of it is dropped up to its
// FEND, which opens the next frame; a line silent behind a whole frame, or
// before any, gives nothing up.
TEST_F(FrameAssemblyTest, SilenceGivesUpTheFrameAndTheNextIsTaken) {
    const Bytes lost = capture_fixture::CaptureBytes("verbatim \"" + k20 + "\"");
    Read(capture_fixture::CaptureBytes("verbatim \"" + k14 + "\""), kStart);
    Read(Bytes(lost.begin(), lost.begin() + 12), kStart + 4000);
    EXPECT_EQ(FromRing(), Frames{k14});
    Bytes rest(lost.begin() + 12, lost.end());
    const Bytes next = capture_fixture::CaptureBytes("verbatim \"" + k14 + "Z\"; noopen");
    rest.insert(rest.end(), next.begin(), next.end());
    Read(rest, kStart + 7001);
    EXPECT_EQ(FromRing(), Frames{k14 + "Z"});
    EXPECT_EQ(live.abandoned, 1u);
    Read(capture_fixture::CaptureBytes("verbatim \"" + k20 + "\"; noopen"), kStart + 60000);
    EXPECT_EQ(FromRing(), Frames{k20});
    EXPECT_EQ(live.abandoned, 1u);
}

// A ring that the main flow let fill holds the reader, and the device keeps
// what comes meanwhile: the time until the next read is the main flow's
// absence, not a silence of the line, and the frame open across it is
// finished.
TEST_F(FrameAssemblyTest, TimeTheRingHeldTheReaderIsNoSilence) {
    Bytes first;
    for (int i = 0; i < 13; ++i) {
        const Bytes filler = capture_fixture::CaptureBytes("verbatim 41*290");
        first.insert(first.end(), filler.begin(), filler.end());
    }
    const Bytes held = capture_fixture::CaptureBytes("verbatim 42*299");
    first.insert(first.end(), held.begin(), held.begin() + 290);
    ASSERT_GT(first.size(), static_cast<size_t>(serial::kRingSize));
    const size_t stored = serial::ReceiveBytes(0, {first.data(), nullptr, first.size(), kStart, false});
    ASSERT_LT(stored, first.size()) << "the ring did not hold the reader";
    EXPECT_EQ(FromRing(), Frames(13, std::string(290, 'A')));
    Read(Bytes(first.begin() + static_cast<std::ptrdiff_t>(stored), first.end()), kStart);
    EXPECT_EQ(FromRing(), Frames{});
    Read(Bytes(held.begin() + 290, held.end()), kStart + 60000);
    EXPECT_EQ(FromRing(), Frames{std::string(299, 'B')});
    EXPECT_EQ(live.abandoned, 0u);
}

// While the ring stays empty the main loop asks with the calendar clock: a
// frame left open is given up once the clock reads later than the limit
// after its last byte came, never before.
TEST_F(FrameAssemblyTest, EmptyRingGivesTheOpenFrameUpByTheClock) {
    const Bytes frame = capture_fixture::CaptureBytes("verbatim \"" + k20 + "\"");
    const uint32_t second = static_cast<uint32_t>(kStart / 1000);
    EXPECT_FALSE(serial::AbandonSilentFrame(live, second + 100)) << "no frame open";
    Read(Bytes(frame.begin(), frame.begin() + 10), kStart + 500);
    EXPECT_EQ(FromRing(), Frames{});
    EXPECT_FALSE(serial::AbandonSilentFrame(live, second + 3));
    EXPECT_EQ(live.abandoned, 0u);
    EXPECT_TRUE(serial::AbandonSilentFrame(live, second + 4));
    EXPECT_EQ(live.abandoned, 1u);
    EXPECT_FALSE(serial::AbandonSilentFrame(live, second + 10)) << "given up once";
    Read(Bytes(frame.begin() + 10, frame.end()), kStart + 900);
    EXPECT_EQ(FromRing(), Frames{});
}

// A stream of short frames that never falls silent gives nothing up,
// however long it runs, and the frame behind it is taken.
TEST_F(FrameAssemblyTest, EndlessShortFramesAreNoSilence) {
    for (int64_t i = 0; i < 40; ++i) Read({0xC0, 0x00, 'x'}, kStart + i * 500);
    Read(capture_fixture::CaptureBytes("verbatim \"" + k14 + "\""), kStart + 20500);
    EXPECT_EQ(FromRing(), Frames{k14});
    EXPECT_EQ(live.abandoned, 0u);
}

// A new connection is a new stream: whatever frame the lost one left open
// is dropped and counted, not completed by the first bytes of the next,
// and the hunt starts afresh at its first byte. The capture still holds
// every byte.
TEST_F(FrameAssemblyTest, NewStreamDropsTheCutFrameAndHuntsAfreshAtItsFirstByte) {
    const Bytes whole = capture_fixture::CaptureBytes("verbatim \"" + k20 + "\"");
    const Bytes next = capture_fixture::CaptureBytes("verbatim \"" + k14 + "\"");
    const struct {
        const char* what;
        Bytes cut;  // what the lost connection brought
        Bytes fresh;
        Frames frames;
        uint32_t abandoned;
    } cases[] = {
        {"cut in the content", {whole.begin(), whole.end() - 4}, next, {k14}, 1},
        {"cut behind the opening FEND", {0xC0}, next, {k14}, 0},
        {"cut inside an escape", {0xC0, 0x00, 0x41, 0xDB}, {0xDC, 0x42}, {}, 1},
        {"cut in the hunt", {0x55, 0xAA}, next, {k14}, 0},
        {"new stream without an opening FEND", {whole.begin(), whole.end() - 1}, {next.begin() + 1, next.end()},
         {}, 1},
        {"whole frames on both sides", whole, next, {k20, k14}, 0},
        {"a closing FEND never opens the new stream's frame", whole, {next.begin() + 1, next.end()}, {k20}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProgramState();
        serial::InstallReceiveDriver(0);
        live = serial::LiveAssembly{serial::KissDeframer{Buffer}, 0, 0, &TestProgram().tap};
        ASSERT_TRUE(platform::OpenStream(TestProgram().capture.file, "cut.kiss", "ab"));
        TestProgram().capture.active = true;
        Read(c.cut, kStart, true);
        Read(c.fresh, kStart + 1, true);
        EXPECT_EQ(FromRing(), c.frames);
        EXPECT_EQ(live.abandoned, c.abandoned);
        platform::CloseAllStreams();
        Bytes both = c.cut;
        both.insert(both.end(), c.fresh.begin(), c.fresh.end());
        EXPECT_EQ(capture_fixture::ReadFileBytes("cut.kiss"), both);
        std::remove("cut.kiss");
    }
}

TEST_F(FrameAssemblyTest, CaptureHoldsExactlyTheBytesTaken) {
    ASSERT_TRUE(platform::OpenStream(TestProgram().capture.file, "capture.kiss", "ab"));
    TestProgram().capture.active = true;
    const Bytes stream = capture_fixture::CaptureBytes(
        "raw 55 AA; frame PACSAT-1>TLM-1; info 00 C0 DB \"x\\r\"; verbatim 41*5; frame A>B; control RR; "
        "noclose");
    // In reads of every size, so runs end everywhere in the frames.
    for (size_t at = 0, size = 1; at < stream.size(); at += size, size = size % 9 + 1) {
        Read(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, stream.size()))),
             kStart + static_cast<int64_t>(at));
    }
    EXPECT_EQ(FromRing().size(), 1u);
    platform::CloseStream(TestProgram().capture.file);
    EXPECT_EQ(capture_fixture::ReadFileBytes("capture.kiss"), stream);
}

TEST_F(FrameAssemblyTest, CaptureOffWritesNothing) {
    ASSERT_TRUE(platform::OpenStream(TestProgram().capture.file, "capture.kiss", "ab"));
    Read(capture_fixture::CaptureBytes("verbatim \"" + k14 + "\""), kStart);
    EXPECT_EQ(FromRing(), Frames{k14});
    platform::CloseStream(TestProgram().capture.file);
    EXPECT_TRUE(capture_fixture::ReadFileBytes("capture.kiss").empty());
}

TEST_F(FrameAssemblyTest, CaptureOnWithNoFileLosesNoFrame) {
    TestProgram().capture.active = true;
    Read(capture_fixture::CaptureBytes("verbatim \"" + k14 + "\""), kStart);
    EXPECT_EQ(FromRing(), Frames{k14});
}

// The index marks where the live path hunted afresh (a silence seen by the
// next bytes' arrival, a new stream, a silence seen by the clock), and the
// file reader that is given those cuts takes the frames live reception
// took. Without them a frame given up to a silence is whole in the file,
// and the head of a frame a new stream cut off is closed by the new
// stream's first FEND.
TEST_F(FrameAssemblyTest, CaptureWithItsCutsDecodesAsLiveReceptionWent) {
    ASSERT_TRUE(platform::OpenStream(TestProgram().capture.file, "capture.kiss", "ab"));
    ASSERT_TRUE(chain::OpenCaptureTimeIndex(TestProgram().capture, "capture.kiss"));
    TestProgram().capture.active = true;
    const Bytes lost = capture_fixture::CaptureBytes("verbatim \"" + k20 + "\"");
    const Bytes lostHead(lost.begin(), lost.begin() + 9);
    const Bytes lostRest(lost.begin() + 9, lost.end());
    Read(capture_fixture::CaptureBytes("raw 01 02; verbatim \"" + k14 + "\"; verbatim \"" + k20.substr(3) +
                                       "\"; noopen"),
         kStart);
    Read(lostHead, kStart + 100);
    Read(lostRest, kStart + 5000);
    Read(capture_fixture::CaptureBytes("verbatim \"" + k14 + "*\"; noclose"), kStart + 5001);
    Read(capture_fixture::CaptureBytes("verbatim \"" + k14.substr(1) + "Z\""), kStart + 5002, true);
    Read(lostHead, kStart + 6000);
    Frames frames = FromRing();
    EXPECT_TRUE(serial::AbandonSilentFrame(live, static_cast<uint32_t>(kStart / 1000) + 10));
    Read(lostRest, kStart + 11000);
    EXPECT_EQ(FromRing(), Frames{});
    platform::CloseAllStreams();
    const Frames liveFrames = {k14, k20.substr(3), k14.substr(1) + "Z"};
    EXPECT_EQ(frames, liveFrames);
    EXPECT_EQ(live.abandoned, 3u);

    const Bytes captured = capture_fixture::ReadFileBytes("capture.kiss");
    const std::vector<uint64_t> cuts = serial::LoadTimeIndex("capture.kiss").Cuts();
    EXPECT_EQ(cuts.size(), 3u);
    EXPECT_EQ(FromFile(captured, &cuts), liveFrames);
    EXPECT_EQ(FromFile(captured), (Frames{k14, k20.substr(3), k20, k14 + "*", k14.substr(1) + "Z", k20}));
}

// Beside the capture, the tap writes the arrival time of every FEND it
// writes, by its offset in the capture file, which continues from what the
// file held before; the capture stays the bytes as they came.
TEST_F(FrameAssemblyTest, TimeIndexGivesEveryCapturedFendItsArrival) {
    capture_fixture::WriteFileBytes("pass.kiss", {'a', 'b', 'c'});
    ASSERT_TRUE(platform::OpenStream(TestProgram().capture.file, "pass.kiss", "ab"));
    ASSERT_TRUE(chain::OpenCaptureTimeIndex(TestProgram().capture, "pass.kiss"));
    TestProgram().capture.active = true;
    const Bytes first = capture_fixture::CaptureBytes("raw 55; verbatim \"" + k14 + "\"");
    const Bytes second = capture_fixture::CaptureBytes("verbatim \"" + k20 + "\" C0");
    Read(first, 1766000000123);
    Read(Bytes(second.begin(), second.begin() + 3), 1766000000123);
    Read(Bytes(second.begin() + 3, second.end()), 1766000001500);
    EXPECT_EQ(FromRing(), (Frames{k14, k20 + "\xC0"}));
    platform::CloseAllStreams();

    Bytes expected = {'a', 'b', 'c'};
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(capture_fixture::ReadFileBytes("pass.kiss"), expected);
    std::string index;
    for (const uint8_t byte : capture_fixture::ReadFileBytes("pass.kiss.times")) index += static_cast<char>(byte);
    // FENDs at 4 and 20 (the first frame), 21 and 43: the second frame's
    // content holds an escaped FEND, which is no FEND of the stream.
    const size_t secondClose = 3 + first.size() + second.size() - 1;
    ASSERT_EQ(expected[secondClose], 0xC0);
    EXPECT_EQ(index, std::string(serial::kTimeIndexHeader) + "\n" +
                         "4 1766000000123\n"
                         "20 1766000000123\n"
                         "21 1766000000123\n" +
                         std::to_string(secondClose) + " 1766000001500\n");
}

// The index lines of a run are written in pieces when they are many: a
// read of 300 FENDs, more lines than one piece holds, gets all of them.
TEST_F(FrameAssemblyTest, TimeIndexHasALineForEachOfManyFendsInOneRead) {
    ASSERT_TRUE(platform::OpenStream(TestProgram().capture.file, "fends.kiss", "ab"));
    ASSERT_TRUE(chain::OpenCaptureTimeIndex(TestProgram().capture, "fends.kiss"));
    TestProgram().capture.active = true;
    Read(Bytes(300, 0xC0), kStart);
    EXPECT_EQ(FromRing(), Frames{});
    platform::CloseAllStreams();
    const serial::TimeIndex index = serial::LoadTimeIndex("fends.kiss");
    EXPECT_EQ(index.Size(), 300u);
    EXPECT_EQ(index.TimeAt(0), kStart);
    EXPECT_EQ(index.TimeAt(299), kStart);
}

// A way out takes what the ring still holds into the capture and its
// index, frames and the start of one alike, without de-framing it.
TEST_F(FrameAssemblyTest, WayOutCapturesWhatTheRingHolds) {
    ASSERT_TRUE(platform::OpenStream(TestProgram().capture.file, "end.kiss", "ab"));
    ASSERT_TRUE(chain::OpenCaptureTimeIndex(TestProgram().capture, "end.kiss"));
    TestProgram().capture.active = true;
    const Bytes taken = capture_fixture::CaptureBytes("verbatim \"" + k14 + "\"");
    const Bytes waiting = capture_fixture::CaptureBytes("verbatim \"" + k20 + "\"; verbatim \"" + k14 + "\"; noclose");
    Read(taken, kStart);
    EXPECT_EQ(FromRing(), Frames{k14});
    Read(Bytes(waiting.begin(), waiting.begin() + 10), kStart + 1);
    Read(Bytes(waiting.begin() + 10, waiting.end()), kStart + 2);
    chain::CaptureWhatTheRingHolds(TestProgram().capture, 0);
    EXPECT_EQ(serial::ReceiveDataWaiting(0), 0);
    platform::CloseAllStreams();
    Bytes all = taken;
    all.insert(all.end(), waiting.begin(), waiting.end());
    EXPECT_EQ(capture_fixture::ReadFileBytes("end.kiss"), all);
    const serial::TimeIndex index = serial::LoadTimeIndex("end.kiss");
    EXPECT_EQ(index.Size(), 5u);
    EXPECT_EQ(index.TimeAt(taken.size()), kStart + 1);
    EXPECT_EQ(index.TimeAt(taken.size() + 23), kStart + 2);
}

// A disk that refuses the capture's writes (here a file size limit): the
// capture stops at the first failed write, within a second of it, says
// why, and never goes on behind the hole; the frames are still delivered.
TEST_F(FrameAssemblyTest, FailedCaptureWriteStopsTheCaptureForGood) {
    constexpr rlim_t kLimit = 200;
    const Bytes first = capture_fixture::CaptureBytes("verbatim 41*150");
    const Bytes second = capture_fixture::CaptureBytes("verbatim 42*150");
    const Bytes third = capture_fixture::CaptureBytes("verbatim 43*150");
    ASSERT_TRUE(platform::OpenStream(TestProgram().capture.file, "full.kiss", "ab"));
    TestProgram().capture.active = true;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    std::vector<int16_t> counts;
    int64_t arrival = kStart;
    for (const Bytes* bytes : {&first, &second, &third}) {
        arrival += 1000;  // a frame a second: the stream is flushed behind each
        Read(*bytes, arrival);
        counts.push_back(serial::AssembleLiveFrame(live));
        if (bytes == &first) {
            EXPECT_TRUE(TestProgram().capture.active) << "nothing has failed yet";
        }
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    EXPECT_EQ(counts, (std::vector<int16_t>{150, 150, 150}));
    EXPECT_FALSE(TestProgram().capture.active);
    EXPECT_EQ(TestProgram().capture.file, nullptr);
    EXPECT_EQ(TestProgram().capture.failure, EFBIG);
    const Bytes written = capture_fixture::ReadFileBytes("full.kiss");
    ASSERT_EQ(written.size(), kLimit);
    Bytes sent = first;
    sent.insert(sent.end(), second.begin(), second.end());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), sent.begin()));
}

TEST_F(FrameAssemblyTest, ReadFileFrameWithNothingOpenIsTheEnd) {
    serial::KissDeframer deframer{Buffer};
    EXPECT_EQ(serial::ReadFileFrame(deframer, nullptr), -1);
}

}  // namespace
