// The header text of every frame type, the in-place changes to the frame,
// InfoPointer and FrameInfoField, and frames whose address field lies.
#include "decode/ax25_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/capture_fixture.h"
#include "support/program_state.h"

namespace {

constexpr int kBufferSize = 300;
constexpr uint8_t kUntouched = 0xEE;

class Ax25HeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        std::memset(frame, kUntouched, sizeof frame);
    }

    // Loads the description's frame into the buffer; returns its count.
    uint16_t Load(const std::string& description) {
        std::vector<uint8_t> bytes = capture_fixture::FrameBytes(description);
        EXPECT_LT(bytes.size(), sizeof frame);
        std::memcpy(frame, bytes.data(), bytes.size());
        return static_cast<uint16_t>(bytes.size());
    }

    std::string Format(const std::string& description) {
        decode::FormatFrameText(frame, Load(description));
        return decode::FrameText;
    }

    uint8_t frame[kBufferSize];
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
    };
    for (const HeaderCase& c : cases) {
        EXPECT_EQ(Format(c.description), c.text) << c.description;
    }
}

TEST_F(Ax25HeaderTest, ConvertsAddressesInPlaceAndReadsControlBehindTheLastOne) {
    decode::FormatFrameText(frame, Load("frame SRC-1>DST-2,DIGI-3,WIDE-4; control RR nr=5"));
    EXPECT_EQ(std::string(decode::FrameText), "SRC-1>DST-2 RR NR=5 P/F=0\n");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame), 28), "DST   2SRC   1DIGI  3WIDE  4");
    EXPECT_EQ(frame[28], 0xA1);  // the control byte, untouched
    EXPECT_EQ(frame[29], 0);     // the zero behind the last byte
    EXPECT_EQ(frame[30], kUntouched);
}

TEST_F(Ax25HeaderTest, CarriageReturnsBecomeLineFeedsInTheBufferUpToTheFirstZero) {
    uint16_t count = Load("frame A>B; info \"a\\rb\\r\" 00 \"\\r\"");
    decode::FormatFrameText(frame, count);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame + 16), 5), std::string("a\nb\n\0", 5));
    EXPECT_EQ(frame[21], '\r');  // behind the zero the field has ended
    EXPECT_EQ(decode::InfoPointer, reinterpret_cast<char*>(frame + 16));
    EXPECT_EQ(decode::FrameInfoField, reinterpret_cast<char*>(frame + 16));
}

TEST_F(Ax25HeaderTest, InfoPointerIsSetByUiFramesOnlyAndFrameInfoFieldByEachFrame) {
    decode::FormatFrameText(frame, Load("frame A>B,C; info \"ui\""));
    char* uiInfo = reinterpret_cast<char*>(frame + 23);
    EXPECT_EQ(decode::InfoPointer, uiInfo);
    EXPECT_EQ(decode::FrameInfoField, uiInfo);

    decode::FormatFrameText(frame, Load("frame A>B; control I; info \"i\""));
    EXPECT_EQ(decode::InfoPointer, uiInfo);
    EXPECT_EQ(decode::FrameInfoField, reinterpret_cast<char*>(frame + 16));

    for (const char* other : {"frame A>B; control RR", "frame A>B; control UA", "frame A>B; control E3"}) {
        decode::FormatFrameText(frame, Load(other));
        EXPECT_EQ(decode::InfoPointer, uiInfo) << other;
        EXPECT_EQ(decode::FrameInfoField, nullptr) << other;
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
    };
    const Hostile cases[] = {
        {"frame A-1>B-2; nolast; info \"more bytes that look like addresses\"", -1, "A-1>B-2 "},
        {"frame A-1>B-2; nolast; control none", -1, "A-1>B-2 "},
        {"frame A-1>B-2; control none", -1, "A-1>B-2 "},
        {"frame A-1>B-2; pid none", -1, "A-1>B-2 "},
        {"frame A-1>B-2; control I; pid none", -1, "A-1>B-2 "},
        {"frame A-1>B-2; control RR nr=1", -1, "A-1>B-2 RR NR=1 P/F=0\n"},
        {"frame A-1>B-2,C-3; control UA", 20, "A-1>B-2 "},
        {"frame A-1>B-2", 13, "->B-2 "},
        {"frame A-1>B-2", 7, "->B-2 "},
        {"frame A-1>B-2", 6, "->- "},
        {"frame A-1>B-2", 0, "->- "},
    };
    for (const Hostile& c : cases) {
        std::memset(frame, kUntouched, sizeof frame);
        uint16_t whole = Load(c.description);
        int count = c.count < 0 ? whole : c.count;
        decode::FormatFrameText(frame, static_cast<uint16_t>(count));
        EXPECT_EQ(std::string(decode::FrameText), c.text) << c.description << " count " << count;
        EXPECT_EQ(frame[count], 0) << c.description;
        for (int i = whole > count + 1 ? whole : count + 1; i < kBufferSize; ++i) {
            ASSERT_EQ(frame[i], kUntouched) << c.description << " wrote at " << i;
        }
    }
}

TEST_F(Ax25HeaderTest, ConvertsOnlyAddressesThatLieWithinTheCount) {
    // No last-address mark: the walk would run on through the 20 bytes
    // behind the count; it must stop at the count instead.
    uint16_t whole = Load("frame A-1>B-2,C-3; nolast; control none; rawinfo 41*20");
    decode::FormatFrameText(frame, 17);
    EXPECT_EQ(std::string(decode::FrameText), "A-1>B-2 ");
    EXPECT_EQ(frame[14], 'C' << 1);  // the third address is cut by the count
    for (int i = 21; i < whole; ++i) EXPECT_EQ(frame[i], 0x41) << i;
}

}  // namespace
