// SPDX-License-Identifier: GPL-3.0-or-later
// The header text of every frame type, the in-place changes to the frame,
// the information-field pointers, and frames whose address field lies.
#include "decode/ax25_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "export/ax25_fields.h"
#include "support/capture_fixture.h"
#include "support/program_state.h"

namespace {

constexpr int kBufferSize = serial::kFrameBufferSize;
constexpr uint8_t kUntouched = 0xEE;

class Ax25HeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        std::memset(frame, kUntouched, kBufferSize);
    }

    // Loads the description's frame into the buffer; returns its count.
    uint16_t Load(const std::string& description) {
        std::vector<uint8_t> bytes = capture_fixture::FrameBytes(description);
        EXPECT_LT(bytes.size(), static_cast<size_t>(kBufferSize));
        std::memcpy(frame, bytes.data(), bytes.size());
        return static_cast<uint16_t>(bytes.size());
    }

    void FormatCount(uint16_t count) {
        received.count = static_cast<int16_t>(count);
        decode::FormatFrameText(received);
    }

    std::string Format(const std::string& description) {
        FormatCount(Load(description));
        return received.text;
    }

    decode::ReceivedFrame received;
    uint8_t* const frame = received.buffer;
};

struct HeaderCase {
    const char* description;
    const char* text;
};

TEST_F(Ax25HeaderTest, TextOfEachFrameKind) {
    const HeaderCase cases[] = {
        // Addresses and SSIDs.
        {"frame PACSAT-1>TLM-1; info \"ABC\\r\"", "PACSAT-1>TLM-1  UI: PID=F0 \nABC\n"},
        {"frame G0ABC>DOVE-12; control UA", "G0ABC-0>DOVE-C  UA\n"},
        {"frame A-15>B-10; control DM", "A-F>B-A  DM\n"},
        {"frame AB_C-9>_X_Y_-3; control DISC", "ABC-9>XY-3  DISC\n"},
        {"frame ABCDEF-1>UVWXYZ-2,RELAY-3,WIDE-4; control SABM", "ABCDEF-1>UVWXYZ-2  SABM\n"},
        // I frames: counters, PID padded to two places with a blank.
        {"frame A>B; control I nr=3 ns=5 pf=1; info \"hi\"", "A-0>B-0 NR=3 P/F=1 NS=5 PID=F0\nhi\n"},
        {"frame A>B; control I nr=7 ns=7; pid 08; info \"x\\r\"", "A-0>B-0 NR=7 P/F=0 NS=7 PID= 8\nx\n"},
        {"frame A>B; control I", "A-0>B-0 NR=0 P/F=0 NS=0 PID=F0\n"},
        // UI frames: PID without padding, the final line feed added once.
        {"frame A>B; pid 08; info \"x\"", "A-0>B-0  UI: PID=8 \nx\n"},
        {"frame A>B; control UI pf=1", "A-0>B-0  UI: PID=F0 \n"},
        {"frame A>B; info \"one\\rtwo\\r\\r\"", "A-0>B-0  UI: PID=F0 \none\ntwo\n\n"},
        {"frame A>B; info \"cut\" 00 \"hidden\"", "A-0>B-0  UI: PID=F0 \ncut\n"},
        // Supervisory frames follow the header's blank directly.
        {"frame A>B; control RR nr=2 pf=1", "A-0>B-0 RR NR=2 P/F=1\n"},
        {"frame A>B; control RNR nr=6", "A-0>B-0 RNR NR=6 P/F=0\n"},
        {"frame A>B; control REJ nr=1 pf=1", "A-0>B-0 REJ NR=1 P/F=1\n"},
        {"frame A>B; control 0D", "A-0>B-0 "},
        // Unnumbered frames: the P/F bit is not shown.
        {"frame A>B; control SABM pf=1", "A-0>B-0  SABM\n"},
        {"frame A>B; control DISC pf=1", "A-0>B-0  DISC\n"},
        {"frame A>B; control UA pf=1", "A-0>B-0  UA\n"},
        {"frame A>B; control DM pf=1", "A-0>B-0  DM\n"},
        {"frame A>B; control FRMR; info 01 02 03", "A-0>B-0  FRMR\n"},
        {"frame A>B; control 6F", "A-0>B-0 "},  // SABME
        {"frame A>B; control AF", "A-0>B-0 "},  // XID
        {"frame A>B; control E3", "A-0>B-0 "},  // TEST
        // Bit 2 set outside the named kinds: no UI text, even with a PID and
        // an information field behind the control byte.
        {"frame A>B; control 07; pid F0; info \"x\"", "A-0>B-0 "},
        {"frame A>B; control 17; pid F0; info \"x\"", "A-0>B-0 "},
    };
    for (const HeaderCase& c : cases) {
        EXPECT_EQ(Format(c.description), c.text) << c.description;
    }
}

TEST_F(Ax25HeaderTest, LeavesTheBytesAsTheyCameAndReadsControlBehindTheLastAddress) {
    const uint16_t count = Load("frame SRC-1>DST-2,DIGI-3,WIDE-4; control RR nr=5");
    const std::vector<uint8_t> received_bytes(frame, frame + count);
    FormatCount(count);
    EXPECT_EQ(std::string(received.text), "SRC-1>DST-2 RR NR=5 P/F=0\n");
    EXPECT_STREQ(received.headerLine, "SRC-1>DST-2 RR NR=5 P/F=0");
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + count), received_bytes);
    EXPECT_EQ(frame[28], 0xA1);  // the control byte
    EXPECT_EQ(frame[29], 0);     // the zero behind the last byte
    EXPECT_EQ(frame[30], kUntouched);
}

// The text shows carriage returns as line feeds; the buffer keeps the
// field's bytes, which the telemetry and status bytes are read from.
TEST_F(Ax25HeaderTest, CarriageReturnsAreLineFeedsInTheTextAndStayInTheBuffer) {
    uint16_t count = Load("frame A>B; info \"a\\rb\\r\" 00 \"\\r\"");
    FormatCount(count);
    EXPECT_EQ(std::string(received.text), "A-0>B-0  UI: PID=F0 \na\nb\n");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame + 16), 6), std::string("a\rb\r\0\r", 6));
    EXPECT_EQ(received.infoPointer, reinterpret_cast<char*>(frame + 16));
    EXPECT_EQ(received.infoField, reinterpret_cast<char*>(frame + 16));
}

TEST_F(Ax25HeaderTest, InfoPointerIsSetByUiFramesOnlyAndFrameInfoFieldByEachFrame) {
    FormatCount(Load("frame A>B,C; info \"ui\""));
    char* uiInfo = reinterpret_cast<char*>(frame + 23);
    EXPECT_EQ(received.infoPointer, uiInfo);
    EXPECT_EQ(received.infoField, uiInfo);

    FormatCount(Load("frame A>B; control I; info \"i\""));
    EXPECT_EQ(received.infoPointer, uiInfo);
    EXPECT_EQ(received.infoField, reinterpret_cast<char*>(frame + 16));

    for (const char* other : {"frame A>B; control RR", "frame A>B; control UA", "frame A>B; control E3"}) {
        FormatCount(Load(other));
        EXPECT_EQ(received.infoPointer, uiInfo) << other;
        EXPECT_EQ(received.infoField, nullptr) << other;
    }
}

TEST_F(Ax25HeaderTest, LongestFrameFitsTheText) {
    // 299 bytes: 16 of header, control and PID, then 283 of information.
    std::string info = std::string(282, 'A') + "\\r";
    std::string text = Format("frame ABCDEF-15>UVWXYZ-15; control I nr=7 ns=7 pf=1; pid FF; info \"" + info + "\"");
    EXPECT_EQ(text.size(), 18u + 23u + 283u);
    EXPECT_EQ(text.substr(0, 41), "ABCDEF-F>UVWXYZ-F NR=7 P/F=1 NS=7 PID=FF\n");
    EXPECT_EQ(text.back(), '\n');
}

// Frames whose address field or count does not hold what the header needs:
// the header of what fits, and nothing read or written past the count but
// the zero behind it.
TEST_F(Ax25HeaderTest, HostileAddressFieldsStayInsideTheCount) {
    struct Hostile {
        const char* description;
        int count;  // -1: the whole frame
        const char* text;
        // The export's reading of the same bytes: the frame type, "" for no
        // control field, and whether a source address is in the field;
        // not read when the frame type is nullptr.
        const char* frameType;
        bool hasSource;
        bool destinationMarkedLast = false;
    };
    const Hostile cases[] = {
        // The walk finds a mark in the information bytes ("e" is 0x65) and
        // a control byte behind it that names no frame the text shows.
        {"frame A-1>B-2; nolast; info \"more bytes that look like addresses\"", -1, "A-1>B-2 ", "U", true},
        {"frame A-1>B-2; nolast; control none", -1, "A-1>B-2 ", "", true},
        {"frame A-1>B-2; control none", -1, "A-1>B-2 ", "", true},
        {"frame A-1>B-2; pid none", -1, "A-1>B-2 ", "UI", true},
        {"frame A-1>B-2; control I; pid none", -1, "A-1>B-2 ", "I", true},
        {"frame A-1>B-2; control RR nr=1", -1, "A-1>B-2 RR NR=1 P/F=0\n", "RR", true},
        {"frame A-1>B-2,C-3; control UA", 20, "A-1>B-2 ", "", true},
        // Too short for the export's fields, which need both addresses.
        {"frame A-1>B-2", 13, "->B-2 ", nullptr, false},
        {"frame A-1>B-2", 7, "->B-2 ", nullptr, false},
        {"frame A-1>B-2", 6, "->- ", nullptr, false},
        {"frame A-1>B-2", 0, "->- ", nullptr, false},
        // The destination carries the last-address mark: the address field
        // ends there, so the control byte is the source's first byte (0x82,
        // an I frame) and the source's bytes show as they stand.
        {"frame A-1>B-2; info \"x\"", -1, "\x82@@@@@-c>B-2 NR=4 P/F=0 NS=1 PID=40\n@@@@c\x03\xF0x\n", "I", false,
         true},
    };
    for (const Hostile& c : cases) {
        std::memset(frame, kUntouched, kBufferSize);
        uint16_t whole = Load(c.description);
        if (c.destinationMarkedLast) frame[6] |= 0x01;
        int count = c.count < 0 ? whole : c.count;
        if (c.frameType != nullptr) {
            const exporter::Ax25Fields fields = exporter::ReadAx25Fields(frame, count);
            EXPECT_STREQ(fields.frameType, c.frameType) << c.description;
            EXPECT_EQ(fields.hasSource, c.hasSource) << c.description;
            EXPECT_EQ(fields.destination.callsign, "B") << c.description;
        }
        FormatCount(static_cast<uint16_t>(count));
        EXPECT_EQ(std::string(received.text), c.text) << c.description << " count " << count;
        EXPECT_EQ(frame[count], 0) << c.description;
        for (int i = whole > count + 1 ? whole : count + 1; i < kBufferSize; ++i) {
            ASSERT_EQ(frame[i], kUntouched) << c.description << " wrote at " << i;
        }
    }
}

TEST_F(Ax25HeaderTest, WalksOnlyAddressesThatLieWithinTheCount) {
    // No last-address mark: the walk would run on through the 20 bytes
    // behind the count; it must stop at the count instead.
    uint16_t whole = Load("frame A-1>B-2,C-3; nolast; control none; rawinfo 41*20");
    FormatCount(17);
    EXPECT_EQ(std::string(received.text), "A-1>B-2 ");
    EXPECT_EQ(frame[14], 'C' << 1);  // the third address, cut by the count
    for (int i = 21; i < whole; ++i) EXPECT_EQ(frame[i], 0x41) << i;
}

}  // namespace
