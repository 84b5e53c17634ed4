// SPDX-License-Identifier: GPL-3.0-or-later
// De-framing from a capture file and from the receive ring alike, the live
// time limit on a scripted clock, a new stream cutting a frame off, and the
// capture tap and its failed writes.
#include "link/frame_assembly.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "link/receive_driver.h"
#include "link/time_index.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_terminal.h"
#include "platform/runtime.h"
#include "support/capture_fixture.h"
#include "support/program_state.h"

namespace {

using Frames = std::vector<std::string>;

// The frame buffer the de-framer fills, as program control's record holds one.
uint8_t Buffer[serial::kFrameBufferSize];

// The clock stands still while bytes wait in the ring and moves on a second
// at each read once it is empty: a live call drains what arrived, then runs
// into its time limit without anyone sleeping.
uint32_t Now;
uint32_t ClockReads;
uint32_t DrainingClock() {
    ++ClockReads;
    if (serial::ReceiveDataWaiting(0) == 0) ++Now;
    return Now;
}

class FrameAssemblyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        Now = 1000000;
        ClockReads = 0;
        fake_clock::Script(DrainingClock);
        serial::InstallReceiveDriver(0);
    }
    void TearDown() override { ResetProgramState(); }

    static void Arrive(const std::vector<uint8_t>& bytes) {
        for (uint8_t byte : bytes) serial::ReceiveHandler(0, byte, 0);
    }

    static std::string Delivered(int16_t count) {
        return std::string(reinterpret_cast<const char*>(Buffer), static_cast<size_t>(count));
    }

    // Every frame of the bytes, through the file reader.
    static Frames FromFile(const std::vector<uint8_t>& bytes) {
        capture_fixture::WriteFileBytes("input.kiss", bytes);
        platform::Stream* input = nullptr;
        EXPECT_TRUE(platform::OpenStream(input, "input.kiss", "rb"));
        Frames frames;
        for (int16_t count; (count = serial::ReadFileFrame(Buffer, input)) >= 0;) {
            frames.push_back(Delivered(count));
        }
        EXPECT_EQ(serial::ReadFileFrame(Buffer, input), -1);  // the end stays the end
        platform::CloseStream(input);
        return frames;
    }

    // Every frame of the bytes, through the live reader: the bytes wait in
    // the ring, and the first call that finds no complete frame ends it.
    static Frames FromRing(const std::vector<uint8_t>& bytes) {
        Arrive(bytes);
        Frames frames;
        for (int16_t count; (count = serial::AssembleLiveFrame(Buffer)) >= 0;) {
            frames.push_back(Delivered(count));
        }
        EXPECT_EQ(serial::ReceiveDataWaiting(0), 0);
        return frames;
    }

    capture_fixture::ScratchDirectory scratch;
};

const std::string k14 = "ABCDEFGHIJKLMN";
const std::string k20 = "abcdefghijklmnopqrst";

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
    {"empty candidate, the next byte is a command byte",
     "verbatim; verbatim \"" + k14 + "\"; noopen", {k14}},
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
    {"opening FEND shared with the frame before",
     "verbatim \"" + k14 + "\"; verbatim \"" + k20 + "\"; noopen", {k14}},
    {"oversize frame, then a good one", "verbatim 41*300; verbatim \"" + k20 + "\"", {k20}},
    {"oversize by escapes, then a good one", "verbatim 41*298 C0 C0; verbatim \"" + k20 + "\"", {k20}},
    {"largest frame", "verbatim 42*299", {std::string(299, 'B')}},
    {"end in the middle of a frame", "verbatim \"" + k14 + "\"; verbatim \"" + k20 + "\"; noclose", {k14}},
    {"end in the middle of an escape", "verbatim \"" + k14 + "\"; noclose; rawinfo DB", {}},
    {"end behind an opening FEND", "raw C0", {}},
    {"empty stream", "", {}},
};

TEST_F(FrameAssemblyTest, FileReaderDeframes) {
    for (const DeframingCase& c : kDeframingCases) {
        EXPECT_EQ(FromFile(capture_fixture::CaptureBytes(c.description)), c.frames) << c.name;
    }
}

TEST_F(FrameAssemblyTest, LiveReaderDeframes) {
    for (const DeframingCase& c : kDeframingCases) {
        EXPECT_EQ(FromRing(capture_fixture::CaptureBytes(c.description)), c.frames) << c.name;
    }
}

TEST_F(FrameAssemblyTest, FramesAcrossTheFileReadersBufferAreWhole) {
    // Some hundred kilobytes of frames of every length, escapes among their
    // bytes and noise between some, so frames and escapes straddle every
    // refill of the reader's buffer.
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
        description += '\n';
        expected.push_back(content);
    }
    const std::vector<uint8_t> bytes = capture_fixture::CaptureBytes(description);
    ASSERT_GT(bytes.size(), 2u * 64 * 1024);
    EXPECT_EQ(FromFile(bytes), expected);
}

TEST_F(FrameAssemblyTest, OversizeFrameNeverWritesPastTheBuffer) {
    // The byte behind the buffer is another object's; a guard pattern shows
    // the overflow on the buffer's own last byte, which only the zero may touch.
    Buffer[serial::kFrameBufferSize - 1] = 0x5A;
    EXPECT_EQ(FromFile(capture_fixture::CaptureBytes("verbatim 41*2000")), Frames{});
    EXPECT_EQ(Buffer[serial::kFrameBufferSize - 1], 0x5A);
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
    for (int length = 14; length <= 60; ++length) {
        for (int i = 0; i < serial::kFrameBufferSize; ++i) Buffer[i] = static_cast<uint8_t>(0x80 + i % 64);
        ASSERT_EQ(serial::ReadFileFrame(Buffer, input), length);
        for (int i = length; i < serial::kFrameBufferSize; ++i) {
            ASSERT_EQ(Buffer[i], 0x80 + i % 64) << "frame of " << length << ", byte " << i;
        }
    }
    platform::CloseStream(input);
}

TEST_F(FrameAssemblyTest, NoFendWithinTheLimit) {
    for (serial::LinkWait wait : {serial::LinkWait::kPoll, serial::LinkWait::kSleep}) {
        SCOPED_TRACE(wait == serial::LinkWait::kPoll ? "polling" : "sleeping");
        Arrive(capture_fixture::CaptureBytes("raw \"no frame end here\""));
        const uint32_t start = Now;
        EXPECT_EQ(serial::AssembleLiveFrame(Buffer, wait), -1);
        EXPECT_EQ(serial::FrameDeadline, start + 3);
        EXPECT_EQ(Now, start + 4);  // gave up at the first second later than the deadline
        EXPECT_EQ(serial::NextLinkByte(wait), -1);
    }
}

// A sleeping wait for the rest of a frame takes the same frames as a
// polling one, and sleeps between bytes instead of asking the ring again
// and again: the rest comes from a reader thread after 100 ms, in which a
// wait that napped 10 ms at a time reads the clock a dozen times at most,
// fewer when the machine is slow, where a poll reads it without end.
std::atomic<uint32_t> StillClockReads;
uint32_t StillClock() {
    StillClockReads.fetch_add(1);
    return 5000;
}

TEST_F(FrameAssemblyTest, SleepingWaitTakesTheFrameTheReaderCompletes) {
    StillClockReads.store(0);
    fake_clock::Script(StillClock);
    const std::vector<uint8_t> frame = capture_fixture::CaptureBytes("verbatim \"" + k20 + "\"");
    Arrive(std::vector<uint8_t>(frame.begin(), frame.begin() + 8));
    uint32_t readsWhileAway = 0;
    std::thread reader([&] {
        // Away once the wait has taken the first bytes and is asking for more.
        while (StillClockReads.load() < 10) std::this_thread::yield();
        const uint32_t before = StillClockReads.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        readsWhileAway = StillClockReads.load() - before;
        for (size_t i = 8; i < frame.size(); ++i) serial::ReceiveHandler(0, frame[i], 0);
    });
    const int16_t count = serial::AssembleLiveFrame(Buffer, serial::LinkWait::kSleep);
    reader.join();
    EXPECT_EQ(Delivered(count), k20);
    EXPECT_LE(readsWhileAway, 20u);
}

TEST_F(FrameAssemblyTest, IncompleteFrameIsLostAndTheNextCallHuntsAfresh) {
    std::vector<uint8_t> cut = capture_fixture::CaptureBytes("verbatim \"" + k20 + "\"");
    std::vector<uint8_t> firstPart(cut.begin(), cut.begin() + 12);
    std::vector<uint8_t> rest(cut.begin() + 12, cut.end());
    Arrive(firstPart);
    EXPECT_EQ(serial::AssembleLiveFrame(Buffer), -1);

    // The rest of the lost frame ends in a FEND that opens the next candidate
    // of the fresh hunt; the frame behind it arrives whole.
    Arrive(rest);
    Arrive(capture_fixture::CaptureBytes("verbatim \"" + k14 + "\""));
    int16_t count = serial::AssembleLiveFrame(Buffer);
    EXPECT_EQ(Delivered(count), k14);
}

TEST_F(FrameAssemblyTest, DeadlineCoversTheWholeCallNotEachCandidate) {
    // A stream of short candidates that never stops: each is dropped, and
    // the clock moves on every read, so the call ends on the 3-second limit.
    struct Ticking {
        static uint32_t Clock() {
            serial::ReceiveHandler(0, 0xC0, 0);
            serial::ReceiveHandler(0, 0x00, 0);
            serial::ReceiveHandler(0, 'x', 0);
            return ++Now / 8;
        }
    };
    Now = 8000;
    fake_clock::Script(Ticking::Clock);
    EXPECT_EQ(serial::AssembleLiveFrame(Buffer), -1);
    EXPECT_EQ(serial::FrameDeadline, 1003u);
    EXPECT_EQ(Now / 8, 1004u);
}

TEST_F(FrameAssemblyTest, CaptureHoldsExactlyTheBytesNextLinkByteReturned) {
    ASSERT_TRUE(platform::OpenStream(serial::CaptureFile, "capture.kiss", "ab"));
    serial::CaptureActive = true;
    std::vector<uint8_t> stream = capture_fixture::CaptureBytes(
        "raw 55 AA; frame PACSAT-1>TLM-1; info 00 C0 DB \"x\\r\"; verbatim 41*5; frame A>B; control RR");
    Arrive(stream);
    serial::FrameDeadline = Now + 3;
    std::vector<uint8_t> returned;
    for (int byte; (byte = serial::NextLinkByte()) >= 0;) returned.push_back(static_cast<uint8_t>(byte));
    platform::CloseStream(serial::CaptureFile);
    EXPECT_EQ(returned, stream);
    EXPECT_EQ(capture_fixture::ReadFileBytes("capture.kiss"), returned);
}

// The link wait serves the screen and the signals in every round in which
// it waits, and bytes that are already there are taken without: the 17
// bytes of a frame, then three rounds that find the ring empty before the
// limit passes.
TEST_F(FrameAssemblyTest, TheLinkWaitServesWhileItWaits) {
    Arrive(capture_fixture::CaptureBytes("verbatim \"" + k14 + "\""));
    serial::FrameDeadline = Now + 3;
    int returned = 0;
    while (serial::NextLinkByte() >= 0) ++returned;
    EXPECT_EQ(returned, 17);  // FEND, command byte, 14 bytes, FEND
    EXPECT_EQ(ClockReads, 21u);
    EXPECT_EQ(fake_terminal::Presents(), 3);
}

// A ring that never runs dry is served all the same, every 64 bytes, so a
// flood delays neither the screen nor the end of the program: 1,000 bytes
// that are all there when the wait begins are served 15 times on the way.
TEST_F(FrameAssemblyTest, ARingThatNeverRunsDryIsServedEvery64Bytes) {
    std::vector<uint8_t> stream;
    while (stream.size() < 1000) stream.insert(stream.end(), {0xC0, 0x00, 'x', 'y'});
    Arrive(stream);
    fake_clock::Script([] { return Now; });
    serial::FrameDeadline = Now;
    int returned = 0;
    while (serial::ReceiveDataWaiting(0) != 0) {
        ASSERT_GE(serial::NextLinkByte(), 0);
        ++returned;
    }
    EXPECT_EQ(returned, 1000);
    EXPECT_EQ(fake_terminal::Presents(), 1000 / 64);
}

TEST_F(FrameAssemblyTest, CaptureOffWritesNothing) {
    ASSERT_TRUE(platform::OpenStream(serial::CaptureFile, "capture.kiss", "ab"));
    EXPECT_EQ(FromRing(capture_fixture::CaptureBytes("verbatim \"" + k14 + "\"")), Frames{k14});
    platform::CloseStream(serial::CaptureFile);
    EXPECT_TRUE(capture_fixture::ReadFileBytes("capture.kiss").empty());
}

TEST_F(FrameAssemblyTest, CaptureOnWithNoFileLosesNoFrame) {
    serial::CaptureActive = true;
    EXPECT_EQ(FromRing(capture_fixture::CaptureBytes("verbatim \"" + k14 + "\"")), Frames{k14});
}

TEST_F(FrameAssemblyTest, DecodingTheCaptureYieldsTheLiveFramesAndTheOneLiveLost) {
    ASSERT_TRUE(platform::OpenStream(serial::CaptureFile, "capture.kiss", "ab"));
    serial::CaptureActive = true;
    std::vector<uint8_t> lost = capture_fixture::CaptureBytes("verbatim \"" + k20 + "\"");
    const std::vector<uint8_t> lostStart(lost.begin(), lost.begin() + 9);
    const std::vector<uint8_t> lostEnd(lost.begin() + 9, lost.end());

    Frames live;
    Arrive(capture_fixture::CaptureBytes("raw 01 02; verbatim \"" + k14 + "\"; verbatim \"" + k20.substr(3) + "\""));
    Arrive(lostStart);
    for (int16_t count; (count = serial::AssembleLiveFrame(Buffer)) >= 0;) {
        live.push_back(Delivered(count));
    }
    Arrive(lostEnd);
    Arrive(capture_fixture::CaptureBytes("verbatim \"" + k14.substr(1) + "Z\""));
    for (int16_t count; (count = serial::AssembleLiveFrame(Buffer)) >= 0;) {
        live.push_back(Delivered(count));
    }
    platform::CloseStream(serial::CaptureFile);
    serial::CaptureActive = false;
    EXPECT_EQ(live, (Frames{k14, k20.substr(3), k14.substr(1) + "Z"}));

    EXPECT_EQ(FromFile(capture_fixture::ReadFileBytes("capture.kiss")),
              (Frames{k14, k20.substr(3), k20, k14.substr(1) + "Z"}));
}

// A new connection is a new stream: whatever frame the lost one left open
// is dropped, not completed by the first bytes of the next, and the hunt
// starts afresh at its first byte. The capture still holds every byte.
TEST_F(FrameAssemblyTest, NewStreamDropsTheCutFrameAndHuntsAfreshAtItsFirstByte) {
    const std::vector<uint8_t> whole = capture_fixture::CaptureBytes("verbatim \"" + k20 + "\"");
    const std::vector<uint8_t> next = capture_fixture::CaptureBytes("verbatim \"" + k14 + "\"");
    const struct {
        const char* what;
        std::vector<uint8_t> cut;  // what the lost connection brought
        std::vector<uint8_t> fresh;
        Frames frames;
    } cases[] = {
        {"cut in the content", {whole.begin(), whole.end() - 4}, next, {k14}},
        {"cut behind the opening FEND", {0xC0}, next, {k14}},
        {"cut inside an escape", {0xC0, 0x00, 0x41, 0xDB}, {0xDC, 0x42}, {}},
        {"cut in the hunt", {0x55, 0xAA}, next, {k14}},
        {"new stream without an opening FEND", {whole.begin(), whole.end() - 1},
         {next.begin() + 1, next.end()}, {}},
        {"whole frames on both sides", whole, next, {k20, k14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProgramState();
        fake_clock::Script(DrainingClock);
        serial::InstallReceiveDriver(0);
        ASSERT_TRUE(platform::OpenStream(serial::CaptureFile, "cut.kiss", "ab"));
        serial::CaptureActive = true;
        ASSERT_EQ(serial::ReceiveBytes(0, {c.cut.data(), nullptr, c.cut.size(), 1, true}), c.cut.size());
        ASSERT_EQ(serial::ReceiveBytes(0, {c.fresh.data(), nullptr, c.fresh.size(), 2, true}), c.fresh.size());
        Frames frames;
        for (int16_t count; (count = serial::AssembleLiveFrame(Buffer)) >= 0;) frames.push_back(Delivered(count));
        EXPECT_EQ(frames, c.frames);
        platform::CloseAllStreams();
        std::vector<uint8_t> both = c.cut;
        both.insert(both.end(), c.fresh.begin(), c.fresh.end());
        EXPECT_EQ(capture_fixture::ReadFileBytes("cut.kiss"), both);
        std::remove("cut.kiss");
    }
}

// Beside the capture, the tap writes the arrival time of every FEND it
// writes, by its offset in the capture file, which continues from what the
// file held before; the capture stays the bytes as they came.
TEST_F(FrameAssemblyTest, TimeIndexGivesEveryCapturedFendItsArrival) {
    capture_fixture::WriteFileBytes("pass.kiss", {'a', 'b', 'c'});
    ASSERT_TRUE(platform::OpenStream(serial::CaptureFile, "pass.kiss", "ab"));
    ASSERT_TRUE(serial::OpenCaptureTimeIndex("pass.kiss"));
    serial::CaptureActive = true;
    const std::vector<uint8_t> first = capture_fixture::CaptureBytes("raw 55; verbatim \"" + k14 + "\"");
    const std::vector<uint8_t> second = capture_fixture::CaptureBytes("verbatim \"" + k20 + "\" C0");
    ASSERT_EQ(serial::ReceiveBytes(0, {first.data(), nullptr, first.size(), 1766000000123, false}), first.size());
    ASSERT_EQ(serial::ReceiveBytes(0, {second.data(), nullptr, 3, 1766000000123, false}), 3u);
    ASSERT_EQ(serial::ReceiveBytes(0, {second.data() + 3, nullptr, second.size() - 3, 1766000001500, false}),
              second.size() - 3);
    Frames frames;
    for (int16_t count; (count = serial::AssembleLiveFrame(Buffer)) >= 0;) frames.push_back(Delivered(count));
    EXPECT_EQ(frames, (Frames{k14, k20 + "\xC0"}));
    platform::CloseAllStreams();

    std::vector<uint8_t> expected = {'a', 'b', 'c'};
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

// A disk that refuses the capture's writes (here a file size limit): the
// capture stops at the first failed write, within a second of it, says
// why, and never goes on behind the hole; the frames are still delivered.
TEST_F(FrameAssemblyTest, FailedCaptureWriteStopsTheCaptureForGood) {
    constexpr rlim_t kLimit = 100;
    const std::vector<uint8_t> first = capture_fixture::CaptureBytes("verbatim 41*150");
    const std::vector<uint8_t> second = capture_fixture::CaptureBytes("verbatim 42*150");
    const std::vector<uint8_t> third = capture_fixture::CaptureBytes("verbatim 43*150");
    ASSERT_TRUE(platform::OpenStream(serial::CaptureFile, "full.kiss", "ab"));
    serial::CaptureActive = true;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    std::vector<int16_t> counts;
    for (const std::vector<uint8_t>* bytes : {&first, &second, &third}) {
        ++Now;  // a frame a second: the stream is flushed at the first byte of each
        Arrive(*bytes);
        counts.push_back(serial::AssembleLiveFrame(Buffer));
        if (bytes == &first) {
            EXPECT_TRUE(serial::CaptureActive) << "nothing has failed yet";
        }
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    EXPECT_EQ(counts, (std::vector<int16_t>{150, 150, 150}));
    EXPECT_FALSE(serial::CaptureActive);
    EXPECT_EQ(serial::CaptureFile, nullptr);
    EXPECT_EQ(serial::CaptureFailure, EFBIG);
    const std::vector<uint8_t> written = capture_fixture::ReadFileBytes("full.kiss");
    ASSERT_EQ(written.size(), kLimit);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), first.begin()));
}

TEST_F(FrameAssemblyTest, ReadFileFrameWithNothingOpenIsTheEnd) {
    EXPECT_EQ(serial::ReadFileFrame(Buffer, nullptr), -1);
}

}  // namespace
