// De-framing from a capture file and from the receive ring alike, the live
// time limit on a scripted clock, and the capture tap.
#include "link/frame_assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/receive_driver.h"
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
    Arrive(capture_fixture::CaptureBytes("raw \"no frame end here\""));
    const uint32_t start = Now;
    EXPECT_EQ(serial::AssembleLiveFrame(Buffer), -1);
    EXPECT_EQ(serial::FrameDeadline, start + 3);
    EXPECT_EQ(Now, start + 4);  // gave up at the first second later than the deadline
    EXPECT_EQ(serial::NextLinkByte(), -1);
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

// Every round of the link wait is a service point, right before its clock
// read: the screen is presented once a round while bytes stream in and
// while the wait runs into its limit.
TEST_F(FrameAssemblyTest, EveryRoundOfTheLinkWaitIsAServicePoint) {
    Arrive(capture_fixture::CaptureBytes("verbatim \"" + k14 + "\""));
    serial::FrameDeadline = Now + 3;
    int returned = 0;
    while (serial::NextLinkByte() >= 0) ++returned;
    EXPECT_EQ(returned, 17);  // FEND, command byte, 14 bytes, FEND
    EXPECT_GT(ClockReads, 17u);
    EXPECT_EQ(static_cast<uint32_t>(fake_terminal::Presents()), ClockReads);
}

// The limit of a live call is the clock, read without serving the screen:
// only the link wait serves it, once a byte.
TEST_F(FrameAssemblyTest, LiveFramePresentsOnceAByte) {
    Arrive(capture_fixture::CaptureBytes("verbatim \"" + k14 + "\""));
    ASSERT_EQ(serial::AssembleLiveFrame(Buffer), 14);
    EXPECT_EQ(fake_terminal::Presents(), 17);  // FEND, command byte, 14 bytes, FEND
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

TEST_F(FrameAssemblyTest, ReadFileFrameWithNothingOpenIsTheEnd) {
    EXPECT_EQ(serial::ReadFileFrame(Buffer, nullptr), -1);
}

}  // namespace
